// The table of platform objects behind PlatHandle values.
#include <cerrno>
#include <mutex>
#include <new>

#include "platform/handle.h"
#include "platform/posix/internal.h"

// The service holds one pipe per worker and a few short-lived handles.
const int HANDLE_SLOTS = 4096;

// Slot i holds the object of handle i + 1; nullptr marks a free slot.
static PosixObject *slots[HANDLE_SLOTS];
// Guards every read and write of slots, so threads may open and close handles at once.
static std::mutex slotsLock;

static PosixObject *newObject(int kind) {
    PosixObject *object = new (std::nothrow) PosixObject();
    if (object == nullptr) return nullptr;
    object->kind = kind;
    // Each descriptor starts at -1, so closing code can tell which ones were ever opened.
    object->fd = object->listenFd = object->lockFd = -1;
    return object;
}

PlatHandle posixHandleNew(int kind, PosixObject **object) {
    *object = newObject(kind);
    if (*object == nullptr) {
        posixSetError(ENOMEM);
        return PLAT_NO_HANDLE;
    }
    std::lock_guard<std::mutex> guard(slotsLock);
    for (int i = 0; i < HANDLE_SLOTS; i++) {
        if (slots[i] == nullptr) {
            slots[i] = *object;
            // The handle is i + 1, never 0: slot 0 gives handle 1, so no open object has
            // PLAT_NO_HANDLE.
            return static_cast<PlatHandle>(i + 1);
        }
    }
    delete *object;
    *object = nullptr;
    posixSetError(EMFILE);
    return PLAT_NO_HANDLE;
}

PosixObject *posixHandleGet(PlatHandle h, int kind) {
    std::lock_guard<std::mutex> guard(slotsLock);
    // Handles outside 1..HANDLE_SLOTS, PLAT_NO_HANDLE included, find no object and fail with
    // EBADF.
    PosixObject *object = h >= 1 && h <= HANDLE_SLOTS ? slots[h - 1] : nullptr;
    if (object == nullptr || (kind != POSIX_ANY_KIND && object->kind != kind)) {
        posixSetError(EBADF);
        return nullptr;
    }
    return object;
}

void posixHandleRelease(PlatHandle h) {
    std::lock_guard<std::mutex> guard(slotsLock);
    if (h < 1 || h > HANDLE_SLOTS) return;
    delete slots[h - 1];
    slots[h - 1] = nullptr;
}

int platCloseHandle(PlatHandle h) {
    PosixObject *object = posixHandleGet(h, POSIX_ANY_KIND);
    if (object == nullptr) return EBADF;
    if (object->kind == POSIX_PIPE_SERVER || object->kind == POSIX_PIPE_CLIENT) {
        posixPipeClose(object);
    } else if (object->kind == POSIX_EVENT) {
        posixEventClose(object);
    }
    // Any other kind, such as a process, gets no kind-specific closing here; the slot is freed in
    // every case.
    posixHandleRelease(h);
    return 0;
}
