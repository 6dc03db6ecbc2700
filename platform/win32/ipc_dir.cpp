// Named pipes and events live in the system's namespace: no directory.
#include "platform/ipc_dir.h"

int platIpcDirCheck(char *problem, size_t size) {
    if (size > 0) problem[0] = '\0';
    return 0;
}

int platIpcDirPresent() {
    return 1;
}
