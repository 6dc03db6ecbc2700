// The task table the service keeps for its whole run, one task record (see
// db/task_record.h) per DEV worker job.
#pragma once

#include <cstdint>

#include "db/task_record.h"

enum {
    TASK_TABLE_SLOTS = 256,
    TASK_MAX_START_ATTEMPTS = 11,  // JOBSTV above 10 refuses a start
    TASK_TIMESTAMP_SIZE = 15,      // 14 digits and NUL
};

struct TaskTable {
    TaskRecord slots[TASK_TABLE_SLOTS];
    int32_t count;
};

// The run's task table, kept in task.cpp: taskCount() slots in use, in the
// order they were appended; taskAt(i) for 0 <= i < taskCount().
int32_t taskCount();
TaskRecord *taskAt(int32_t index);

// Empties the table: every slot cleared, none in use. The processes and rows
// of the records are left as they are.
void clearTaskTable();

// Clears every field: numbers 0, texts empty, pipe not open.
void clearTaskRecord(TaskRecord *record);

// Closes the kept connection to the worker's pipe, if any; the next hand-off
// opens the pipe afresh.
void closeTaskPipe(TaskRecord *record);

// 1 when both records stand for the same job row (JOBDA1 and JOBKE2, its key).
int sameJob(const TaskRecord *a, const TaskRecord *b);

// Copies record into the next free slot. 1 appended, 0 the table is full.
int appendTask(const TaskRecord *record);

// The local time as 14 digits, "%04d%02d%02d%02d%02d%02d".
void formatTimestamp(char (&out)[TASK_TIMESTAMP_SIZE]);
