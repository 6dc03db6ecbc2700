// Worker process control: start, check, stop, and the start-up and shutdown
// passes over the task table.
#pragma once

#include <cstdint>

#include "tasks/task.h"

enum StartResult {
    START_OK = 1,
    START_UPDATE_FAILED = 88,  // started or failed, but the row could not be written
    START_REFUSED = 89,        // JOBSTV above 10: nothing done
    START_FAILED = 90,         // the process could not be created
};

enum { TASK_NAME_ATTEMPTS = 30, TASK_NAME_RETRY_MS = 100 };

// Starts the task's worker: JOBCMD as a new process, without waiting for it.
// Once JOBSTV has passed 10 nothing is started (START_REFUSED, logged once
// per task). Otherwise JOBSTV counts the attempt and:
// - started: the record holds the worker (jobPid, taskName, JOBNAM, JOBNUM,
//   JOBSDA, JOBSTS "01"); a task of this run that still held the same id is
//   recorded as ended first (markPidReuse);
// - not started: JOBSTS "90", no process id, the reason logged.
// Either way the row is written (saveTask) and a "Start PGM" line logged.
// START_UPDATE_FAILED when that write failed: the record stays unsaved with
// its worker, if it has one, and is written again later; the caller must
// not start the job again, and calls statementLostConnection or
// reconnectDatabase when it wants a lost connection noted.
int startTask(TaskRecord *task);

// The system gave pid to a new worker: every running task of this run that
// held it is recorded as ended ("98", JOBEDA now, row written).
void markPidReuse(uint32_t pid);

// Keeps the task's worker running. A worker that still runs its program is
// left alone. One that is gone (or runs another program under the id) is
// logged, recorded as ended ("98", row written), loses its id and its kept
// pipe, and is started again (startTask); when that start's row write
// failed, reconnectDatabase follows (it reconnects only a lost connection).
void checkTask(TaskRecord *task);

// Ends the task's worker: runs "kill <pid>" without waiting for it, but only
// while the id still runs the task's program; when "kill" cannot be started
// the worker is ended directly (platProcessTerminate), both logged. Then
// records the task ended ("98", JOBEDA now, row written). A worker that could
// be ended neither way keeps its row as it is. The worker may still be ending
// when this returns (the shutdown waits for its children).
void stopTask(TaskRecord *task);

// The start-up's starts: every startable DEV job of the job table, in key
// order, each in a slot of its own (appended to the task table); a job whose
// start fails is tried again at once in its slot until it runs or its
// attempts are used up, and a job this run holds already is not started
// again. Ends at a full task table (logged) or at a failed read (logged; a
// lost connection is noted, and the next call goes on with the jobs after
// the last one started).
void startAllTasks();

// checkTask for every slot of the task table: may start workers and write
// rows.
void checkAllTasks();

// stopTask for every slot of the task table.
void stopAllTasks();

// Logs each slot's command, process id, name, start time, status and start
// attempts ("TaskInfo: ..."); writes nothing to the job table.
void TaskInfo();
