/*
 * Keeps the run's single task table in a file-level static and gives out its slots by pointer.
 * Slots fill from index 0 in append order, so count marks the prefix in use. A cleared record
 * always has pipeHandle set to PLAT_NO_HANDLE, the same value closeTaskPipe leaves behind.
 */
#include "tasks/task.h"

#include <cstring>

#include "common/text.h"
#include "platform/clock.h"

// The service keeps its one table for its whole run.
static TaskTable g_taskTable;

int32_t taskCount() {
    return g_taskTable.count;
}

TaskRecord *taskAt(int32_t index) {
    return &g_taskTable.slots[index];
}

void clearTaskTable() {
    for (TaskRecord &slot : g_taskTable.slots) clearTaskRecord(&slot);
    g_taskTable.count = 0;
}

void clearTaskRecord(TaskRecord *record) {
    memset(record, 0, sizeof *record);
    // The memset leaves the handle at zero, so it is set explicitly here.
    record->pipeHandle = PLAT_NO_HANDLE;
}

void closeTaskPipe(TaskRecord *record) {
    if (platHandleIsOpen(record->pipeHandle)) platCloseHandle(record->pipeHandle);
    record->pipeHandle = PLAT_NO_HANDLE;
}

int sameJob(const TaskRecord *a, const TaskRecord *b) {
    return strcmp(a->JOBDA1, b->JOBDA1) == 0 && strcmp(a->JOBKE2, b->JOBKE2) == 0;
}

int appendTask(const TaskRecord *record) {
    // With all 256 slots used, nothing is copied.
    if (g_taskTable.count >= TASK_TABLE_SLOTS) return 0;
    g_taskTable.slots[g_taskTable.count] = *record;
    g_taskTable.count++;
    return 1;
}

void formatTimestamp(char (&out)[TASK_TIMESTAMP_SIZE]) {
    PlatLocalTime now;
    platLocalTime(&now);
    // Each field is zero-padded, so hour 9, minute 5, second 7 end the text in "090507".
    kvsFormat(out, sizeof out, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour,
              now.minute, now.second);
}
