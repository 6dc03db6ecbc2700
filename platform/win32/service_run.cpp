// One program, two ways to run: the control manager's dispatcher takes the
// program as its service, and a program started any other way is refused
// with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT and runs as a console program.
// The dispatcher is asked only when the control manager (services.exe)
// started the program: to refuse, it may first wait for a busy control pipe
// of another service (10 s under Wine), which a console program never should.
#include <cstring>

#include "platform/notify.h"
#include "platform/win32/internal.h"

static int (*serviceBody)() = nullptr;
static const PlatTraceFile *serviceTrace = nullptr;
static int serviceExit = 0;

// Runs on the dispatcher's thread and must return at once: the stop itself
// runs on the service's thread, as after a stop signal.
static DWORD WINAPI onControl(DWORD control, DWORD, void *, void *) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_PRESHUTDOWN:
        case SERVICE_CONTROL_SHUTDOWN:
            winServiceStopping();
            winRaiseStop();
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The control manager starts a service in the system folder; the service
// finds its files relative to its program's folder.
static void enterProgramFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return;
    char *slash = strrchr(path, '\\');
    if (slash == nullptr) return;
    *slash = '\0';
    SetCurrentDirectoryA(path);
}

static void WINAPI serviceMain(DWORD, char **) {
    // The name is not looked at for a service that has a process of its own.
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExA("", onControl, nullptr);
    if (handle == nullptr) {
        serviceExit = 1;
        return;
    }
    winServiceAttach(handle);
    enterProgramFolder();
    winTraceStart(serviceTrace);
    serviceExit = serviceBody();
    winTraceEnd();
    winServiceStopped(serviceExit);
}

static int startedByControlManager() {
    char parent[MAX_PATH];
    winParentProcess(parent, sizeof parent);
    return lstrcmpiA(parent, "services.exe") == 0;
}

int platServiceRun(int (*body)(), const PlatTraceFile *trace) {
    if (!startedByControlManager()) return body();
    serviceBody = body;
    serviceTrace = trace;
    char name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{name, serviceMain}, {nullptr, nullptr}};
    // Returns once the service has stopped.
    if (StartServiceCtrlDispatcherA(table)) return serviceExit;
    return body();
}
