// Private to the Windows implementation: the pieces its files share.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

#include "platform/handle.h"

// PlatHandle carries the HANDLE value itself; both of the system's "no
// handle" values (NULL and INVALID_HANDLE_VALUE) become PLAT_NO_HANDLE.
inline HANDLE winHandle(PlatHandle h) {
    return reinterpret_cast<HANDLE>(h);
}
inline PlatHandle winPlat(HANDLE h) {
    return h == nullptr || h == INVALID_HANDLE_VALUE ? PLAT_NO_HANDLE
                                                     : reinterpret_cast<PlatHandle>(h);
}

// Marks the stop request: sets the flag and the event every cut-short wait
// watches. Safe from any thread (console handler, parent watcher).
void winRaiseStop();

// The manual-reset event set by a stop request; nullptr before
// platStopSignalsInstall.
HANDLE winStopEvent();

// The id of the process that started ours as the system records it, 0 when
// unknown; name (if given) gets that process's executable name, "" when it
// has gone (lifetime.cpp).
DWORD winParentProcess(char *name, size_t size);

// The service's state as the control manager sees it (notify.cpp): attached
// when the manager starts the service (start pending), a stop control (stop
// pending), and the end, with the service's exit status.
void winServiceAttach(SERVICE_STATUS_HANDLE handle);
void winServiceStopping();
void winServiceStopped(int exitStatus);

// The service's console trace (console_trace.cpp): standard output and error
// into the trace file from here on, and the last lines written at the end.
struct PlatTraceFile;
void winTraceStart(const PlatTraceFile *trace);
void winTraceEnd();

enum WinWaitResult {
    WIN_WAIT_READY = 1,
    WIN_WAIT_TIMEOUT = 0,
    WIN_WAIT_FAILED = -1,   // GetLastError() tells why
    WIN_WAIT_STOPPED = -2,  // a stop request arrived, now or earlier
};

// Waits up to timeoutMs (INFINITE: no limit) for object. A stop request ends
// the wait unless ignoreStop != 0.
int winWaitObject(HANDLE object, DWORD timeoutMs, int ignoreStop);

// A security descriptor whose access list grants the current user everything
// and nobody else (nothing inherited). winOwnerOnlyInit returns 0 or the
// system error code; winOwnerOnlyFree releases it (also after a failure).
struct WinOwnerOnly {
    SECURITY_DESCRIPTOR descriptor;
    char *acl;
};
DWORD winOwnerOnlyInit(WinOwnerOnly *out);
void winOwnerOnlyFree(WinOwnerOnly *security);

// Keeps the thread's last error across clean-up calls that may change it.
class WinKeepError {
   public:
    WinKeepError() : saved_(GetLastError()) {}
    ~WinKeepError() { SetLastError(saved_); }
    WinKeepError(const WinKeepError &) = delete;
    WinKeepError &operator=(const WinKeepError &) = delete;

   private:
    DWORD saved_;
};
