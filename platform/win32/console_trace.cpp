// The console trace of a service: standard output and standard error go into
// a pipe, and a thread copies what arrives to the trace file, rotated like
// the log. The C runtime still writes text mode, so lines end in CR LF.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/log_file.h"
#include "platform/notify.h"
#include "platform/win32/internal.h"

const DWORD TRACE_PIPE_BYTES = 65536;
const DWORD TRACE_DRAIN_MS = 5000;  // for the last lines at the end

static HANDLE copier = nullptr;
static PlatTraceFile where;

// Opens the file, moving it to its backup first when it has grown past the
// limit. *size is its size afterwards; PLAT_LOG_NONE when it cannot be opened.
static PlatLogFile openTrace(int64_t *size) {
    int isLink = 0;
    PlatLogFile file = platLogOpen(where.path, &isLink);
    if (file == PLAT_LOG_NONE) return file;
    *size = platLogSeekEnd(file);
    if (*size <= where.limitBytes) return file;
    platLogClose(file);
    MoveFileExA(where.path, where.backupPath, MOVEFILE_REPLACE_EXISTING);
    file = platLogOpen(where.path, &isLink);
    *size = file == PLAT_LOG_NONE ? 0 : platLogSeekEnd(file);
    return file;
}

// Ends when every writing end is closed. What cannot be written is dropped,
// so that a trace file that cannot be written never holds up the service.
static DWORD WINAPI copyTrace(void *pipe) {
    PlatLogFile file = PLAT_LOG_NONE;
    int64_t size = 0;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(static_cast<HANDLE>(pipe), chunk, sizeof chunk, &got, nullptr)) {
        if (file != PLAT_LOG_NONE && size > where.limitBytes) {
            platLogClose(file);
            file = PLAT_LOG_NONE;
        }
        if (file == PLAT_LOG_NONE) file = openTrace(&size);
        DWORD written = 0;
        if (file != PLAT_LOG_NONE &&
            WriteFile(reinterpret_cast<HANDLE>(file), chunk, got, &written, nullptr))
            size += written;
    }
    if (file != PLAT_LOG_NONE) platLogClose(file);
    CloseHandle(static_cast<HANDLE>(pipe));
    return 0;
}

// A process started without standard handles (a service) has streams that
// write nowhere: their descriptor is -2, and this C runtime's freopen refuses
// such a stream. The stream is given its usual descriptor instead, keeping
// its buffering. The universal C runtime hides the stream's fields, but its
// freopen takes the stream (and resets the buffering, restored as main set it).
static void attachStream(FILE *stream, int usual, int fd) {
    fflush(stream);
    if (_fileno(stream) < 0) {
#ifdef _UCRT
        if (freopen("NUL", "w", stream) == nullptr) return;
        setvbuf(stream, nullptr, usual == 1 ? _IOFBF : _IONBF, usual == 1 ? 8192 : 0);
#else
        if (_dup2(fd, usual) != 0) return;
        stream->_file = usual;
        return;
#endif
    }
    _dup2(fd, _fileno(stream));
}

void winTraceStart(const PlatTraceFile *trace) {
    if (trace == nullptr || trace->path == nullptr) return;  // then nowhere
    where = *trace;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, TRACE_PIPE_BYTES)) return;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return;
    }
    attachStream(stdout, 1, fd);
    attachStream(stderr, 2, fd);
    _close(fd);
    copier = CreateThread(nullptr, 0, copyTrace, readEnd, 0, nullptr);
    if (copier == nullptr) CloseHandle(readEnd);  // writes then fail and are lost
}

void winTraceEnd() {
    if (copier == nullptr) return;
    fflush(stdout);
    fflush(stderr);
    _close(_fileno(stdout));
    _close(_fileno(stderr));
    WaitForSingleObject(copier, TRACE_DRAIN_MS);
    CloseHandle(copier);
    copier = nullptr;
}
