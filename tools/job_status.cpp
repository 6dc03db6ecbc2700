#include "tools/job_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "config/credentials.h"
#include "db/db.h"
#include "db/jobs.h"
#include "platform/process.h"

const char *jobStatusMeaning(const char *status) {
    if (status[0] == '\0' || strcmp(status, JOB_STATUS_NEW) == 0) return "never started";
    if (strcmp(status, JOB_STATUS_RUNNING) == 0) return "running";
    if (strcmp(status, JOB_STATUS_FAILED) == 0) return "start failed";
    if (strcmp(status, JOB_STATUS_ENDED) == 0) return "ended";
    return "unknown status";
}

const char *jobProcessState(const TaskRecord *row) {
    char *end = nullptr;
    unsigned long pid = strtoul(row->JOBNUM, &end, 10);
    if (row->JOBNUM[0] == '\0' || *end != '\0' || pid == 0) return "-";
    PlatHandle process = platProcessOpen(static_cast<uint32_t>(pid));
    if (!platHandleIsOpen(process)) return "gone";
    char name[260] = "unknown";
    platProcessModuleName(process, name, sizeof name);
    platCloseHandle(process);
    return kvsEqualNoCase(name, row->JOBNAM) ? "running" : "other program";
}

// A job whose attempts are used up is not started again by the service
// while it runs, whatever ends its worker.
static const char *restartNote(const TaskRecord *row) {
    if (row->JOBSTV < TASK_MAX_START_ATTEMPTS) return "";
    return strcmp(row->JOBSTS, JOB_STATUS_RUNNING) == 0 ? ", last try" : ", not restarted";
}

static void printRow(const TaskRecord *row) {
    char status[48];
    kvsFormat(status, sizeof status, "%-2s %s%s", row->JOBSTS, jobStatusMeaning(row->JOBSTS),
              restartNote(row));
    printf("%-24s %-31s %-8s %-13s %-18s %-14s %-14s %5d\n", row->JOBUSR, status, row->JOBNUM,
           jobProcessState(row), row->JOBNAM, row->JOBSDA, row->JOBEDA, row->JOBSTV);
}

static const char *lastDbMessage() {
    const char *message = "";
    DbLastError(nullptr, &message);
    return message;
}

int printJobStatus(const char *credentialsPath) {
    Credentials credentials;
    loadCredentials(credentialsPath, &credentials);
    if (credentials.dbSystem[0] == '\0') {
        fprintf(stderr, "kvsctl: no usable credentials in %s\n", credentialsPath);
        return 1;
    }
    DbSetSystem(credentials.dbSystem);
    int connected = DbConnect(credentials.login, credentials.pass, credentials.database);
    memset(credentials.pass, 0, sizeof credentials.pass);
    if (connected != 0) {
        fprintf(stderr, "kvsctl: cannot connect to data source %s\n", credentials.database);
        return 1;
    }
    int result = SQLOpenKvs500Job(JOB_TYPE_DEV);
    if (result != 0) {
        fprintf(stderr, "kvsctl: cannot read the job table (%d: %s)\n", result, lastDbMessage());
        return 1;
    }
    printf("%-24s %-31s %-8s %-13s %-18s %-14s %-14s %5s\n", "WORKER KEY", "STATUS", "PID",
           "PROCESS", "PROGRAM", "STARTED", "ENDED", "TRIES");
    TaskRecord row;
    for (;;) {  // the cursor delivers the DEV jobs (type 06) only
        clearTaskRecord(&row);
        result = SQLFetchKvs500Job(&row);
        if (result != 0) break;
        printRow(&row);
    }
    SQLCloseKvs500Job();
    DbDisconnect();
    if (result != DbNoData()) {
        fprintf(stderr, "kvsctl: reading the job table failed (%d: %s)\n", result, lastDbMessage());
        return 1;
    }
    return 0;
}
