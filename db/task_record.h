// The task record: one DEV worker job of the job table (its columns under
// their own names) plus the runtime state of its worker. The job table's
// statements read and write it; the task table keeps one per job.
#pragma once

#include <cstdint>

#include "platform/handle.h"

// JobStatus: the two-character status in JOBSTS.
#define JOB_STATUS_NEW "  "      // never started (or NULL)
#define JOB_STATUS_RUNNING "01"  // worker started and running
#define JOB_STATUS_FAILED "90"   // the process could not be created
#define JOB_STATUS_ENDED "98"    // found gone, stopped, or displaced
#define JOB_TYPE_DEV "06"        // daily-calculation worker job

struct TaskRecord {
    uint32_t jobPid;     // process id of the worker; 0 = none known
    char taskName[260];  // lower-cased module name of the worker, or "unknown"
    char JOBDA1[15];
    char JOBKE2[33];
    char JOBURV[257];  // pipe name without "\\.\pipe\"
    char JOBRTY[3];
    char JOBSTS[3];
    char JOBNAM[65];
    char JOBUSR[129];  // worker key: event name and request key
    char JOBNUM[9];
    char JOBSDA[15];
    char JOBEDA[15];
    char JOBCMD[257];
    int32_t JOBMRT;
    int32_t JOBSTV;         // start attempts
    int32_t parmKey;        // number being handed over, 0 otherwise
    PlatHandle pipeHandle;  // kept client end of the worker's pipe
    int32_t unsaved;        // 1 while the row lacks the record's state (a failed update)
    int32_t startsUsedUp;   // 1 once the refusal of a further start was logged
    int32_t retrySeconds;   // pause before the next write of an unsaved row
    int64_t retryAtMs;      // monotonic time of that write; 0 = at the next chance
    int32_t failCode;       // the row's failure last named in the log, 0 none
};
