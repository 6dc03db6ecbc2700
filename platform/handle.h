// Handles and error codes of the platform layer.
//
// The service sees operating-system objects (named pipes, events, processes)
// only as opaque PlatHandle values and failures only as numeric system error
// codes. No operating-system header or type appears in a platform header, so
// the same service code builds against every implementation.
#pragma once

#include <cstddef>
#include <cstdint>

typedef intptr_t PlatHandle;

// The one "no object" value: never opened, closed, or an open or create that
// failed (platLastError() then tells why). No open object has it.
const PlatHandle PLAT_NO_HANDLE = 0;

// 1 when h designates an open object.
inline int platHandleIsOpen(PlatHandle h) {
    return h != PLAT_NO_HANDLE;
}

// Closes a pipe, event or process handle. Returns 0, or a system error code
// for a handle that is not open. Closing the last handle of a named object in
// the whole machine makes the name disappear.
int platCloseHandle(PlatHandle h);

// The last system error code of the calling thread, as left by the most recent
// failing platform call (errno on POSIX, GetLastError() on Windows).
uint32_t platLastError();

// Sets the calling thread's last error to code, so that a caller can leave
// it as it found it across calls of its own (the log does).
void platSetLastError(uint32_t code);

// The system's message text for code, written into out (always terminated,
// cut to size). oneLine != 0: no line break in the text. oneLine == 0: the text
// ends with the system's own line end. "No Info" when the system has no text.
void platErrorText(uint32_t code, int oneLine, char *out, size_t size);
