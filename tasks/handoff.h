// Hands a parameter number to a task's worker and waits for its end signal.
#pragma once

#include "tasks/task.h"

enum {
    HANDOFF_PIPE_PATH_SIZE = 64,  // "\\.\pipe\" and the name: 63 characters
    HANDOFF_MAX_PIPE_NAME = 54,
    HANDOFF_WAIT_SLICE_MS = 250,    // between two looks at the worker and at a stop
    HANDOFF_START_WAIT_MS = 3000,   // a live worker's time to create its pipe and event
    HANDOFF_START_STEP_MS = 5,      // between two looks for them
    HANDOFF_STOP_GRACE_MS = 10000,  // a worker's time to finish once a stop arrived
};

// Hands task->parmKey to the worker: opens its event (waiting a moment for a
// worker that is just starting), opens or reuses the kept connection to its
// pipe, writes the number and waits for the end signal, logging each step.
// Once a stop has been requested the worker has HANDOFF_STOP_GRACE_MS left.
// 1 when the worker signalled the end of its work, 0 on any failure (logged;
// a broken pipe connection is closed, and the caller's checkTask finds a
// worker that is gone). Writes nothing to the job table.
// *written, when given, tells whether the number was written into the
// worker's pipe: after a failure before that, no work was begun.
int workTask(TaskRecord *task, int *written = nullptr);
