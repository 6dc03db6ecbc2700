// The service manager that started the service: how the service runs under
// it, and the state reports it gets (systemd with a unit of Type=notify; the
// service control manager on Windows). Started by hand, or by a manager that
// expects nothing, the service runs as a plain program and nothing is sent.
#pragma once

// Where the console trace (standard output and standard error) goes when the
// manager gives the service none of its own: a file, rotated to backupPath
// once it has grown past limitBytes.
struct PlatTraceFile {
    const char *path;
    const char *backupPath;
    long limitBytes;
};

// Runs body, the whole service, and returns the exit status it returned.
// POSIX: body() as it is (systemd passes the trace on to its journal).
// Windows: as a service when the control manager started the program, else
// as a console program. As a service the working directory becomes the
// program's own folder before body runs, the trace goes to trace, and a stop
// or shutdown control is a stop request (platform/signals.h); the manager
// hears of the start (pending until READY=1, see platNotify), the stop and
// the end, with body's status as the service's own exit code when not 0.
int platServiceRun(int (*body)(), const PlatTraceFile *trace);

// Sends state, newline-separated NAME=VALUE assignments ("READY=1\nSTATUS=...").
// 0 sent, or nobody to send to; otherwise the system error code of a send
// that failed (the service runs on either way). On Windows READY=1 makes the
// service running, STOPPING=1 stopping, and any other report while it starts
// or stops is one more step done (a rising checkpoint); the texts themselves
// are not shown there.
int platNotify(const char *state);
