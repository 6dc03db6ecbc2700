// The service's state as the service control manager sees it. A console
// program has no status handle and reports nothing. The control handler and
// the service's own thread both report, so the status is kept under a lock.
#include "platform/notify.h"

#include <cstring>

#include "platform/win32/internal.h"

// How long each step of a start or a stop may take before the next report.
// Starting: the database's time-outs, or the start of up to 256 workers (224
// took 36 s under Wine). Stopping: a worker's grace of 10 s for its request,
// or the 5 s pause, or the checks and the stops of the workers.
const DWORD START_STEP_HINT_MS = 120000;
const DWORD STOP_STEP_HINT_MS = 30000;

static SRWLOCK statusLock = SRWLOCK_INIT;
static SERVICE_STATUS_HANDLE statusHandle = nullptr;
static SERVICE_STATUS status;

static int isPending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
}

// Moves to state, or one step on within a pending state; the lock is held.
static DWORD reportLocked(DWORD state) {
    if (state == status.dwCurrentState && isPending(state))
        ++status.dwCheckPoint;
    else
        status.dwCheckPoint = isPending(state) ? 1 : 0;
    status.dwCurrentState = state;
    status.dwWaitHint = state == SERVICE_START_PENDING  ? START_STEP_HINT_MS
                        : state == SERVICE_STOP_PENDING ? STOP_STEP_HINT_MS
                                                        : 0;
    // A stop is taken at any time, also while starting, as a stop signal is.
    status.dwControlsAccepted =
        state == SERVICE_STOPPED
            ? 0
            : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN;
    return SetServiceStatus(statusHandle, &status) ? 0 : GetLastError();
}

void winServiceAttach(SERVICE_STATUS_HANDLE handle) {
    AcquireSRWLockExclusive(&statusLock);
    statusHandle = handle;
    memset(&status, 0, sizeof status);
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    reportLocked(SERVICE_START_PENDING);
    ReleaseSRWLockExclusive(&statusLock);
}

void winServiceStopping() {
    AcquireSRWLockExclusive(&statusLock);
    if (statusHandle != nullptr && status.dwCurrentState != SERVICE_STOPPED)
        reportLocked(SERVICE_STOP_PENDING);
    ReleaseSRWLockExclusive(&statusLock);
}

void winServiceStopped(int exitStatus) {
    AcquireSRWLockExclusive(&statusLock);
    status.dwWin32ExitCode = exitStatus == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exitStatus);
    reportLocked(SERVICE_STOPPED);
    ReleaseSRWLockExclusive(&statusLock);
}

// One assignment of state, a whole line.
static int hasLine(const char *state, const char *line) {
    size_t length = strlen(line);
    for (const char *at = strstr(state, line); at != nullptr; at = strstr(at + 1, line)) {
        int starts = at == state || at[-1] == '\n';
        int ends = at[length] == '\0' || at[length] == '\n';
        if (starts && ends) return 1;
    }
    return 0;
}

int platNotify(const char *state) {
    DWORD error = 0;
    AcquireSRWLockExclusive(&statusLock);
    DWORD now = status.dwCurrentState;
    if (statusHandle == nullptr || now == SERVICE_STOPPED) {
        // a console program, or nothing more to say
    } else if (hasLine(state, "STOPPING=1")) {
        error = reportLocked(SERVICE_STOP_PENDING);
    } else if (hasLine(state, "READY=1") && now == SERVICE_START_PENDING) {
        // Ready after a stop control is no longer true: that stop goes on.
        error = reportLocked(SERVICE_RUNNING);
    } else if (isPending(now)) {
        error = reportLocked(now);
    }
    ReleaseSRWLockExclusive(&statusLock);
    return static_cast<int>(error);
}
