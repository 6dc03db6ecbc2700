#include "tasks/persist.h"

#include <cstring>

#include "db/db.h"
#include "db/jobs.h"
#include "log/log.h"
#include "platform/clock.h"

// Set by an update that failed because the connection is gone, cleared by a
// successful statement or reconnect: such a connection answers every later
// statement with an error until it is made again.
static int s_connectionLost = 0;

// Slots that share a row hold older states of it than the record being
// written now, and must never be written over it later.
static void supersedeOlderSlots(const TaskRecord *task) {
    for (int32_t i = 0; i < taskCount(); i++) {
        TaskRecord *slot = taskAt(i);
        if (slot != task && sameJob(slot, task)) slot->unsaved = 0;
    }
}

// A row refused for its own reasons waits longer after every failure;
// after a lost connection it is written as soon as the connection is back.
static void scheduleRetry(TaskRecord *task) {
    if (s_connectionLost) {
        task->retryAtMs = 0;
        return;
    }
    int seconds = task->retrySeconds == 0 ? PERSIST_RETRY_SECONDS : 2 * task->retrySeconds;
    if (seconds > PERSIST_RETRY_MAX_SECONDS) seconds = PERSIST_RETRY_MAX_SECONDS;
    task->retrySeconds = seconds;
    task->retryAtMs = platMonotonicMs() + static_cast<int64_t>(seconds) * 1000;
}

int saveTask(TaskRecord *task) {
    supersedeOlderSlots(task);
    int rc = SQLUpdateKvs500Job(task);
    if (rc == 0) {
        task->unsaved = 0;
        task->retrySeconds = 0;
        task->retryAtMs = 0;
        task->failCode = 0;
        s_connectionLost = 0;
        return 0;
    }
    task->unsaved = 1;
    s_connectionLost = DbConnectionLost();
    scheduleRetry(task);
    return rc;
}

void reconnectDatabase() {
    if (!s_connectionLost && !DbConnectionLost()) return;
    s_connectionLost = !DbReconnect();
}

int statementLostConnection() {
    s_connectionLost = DbConnectionLost();
    return s_connectionLost;
}

int databaseLost() {
    return s_connectionLost;
}

int tasksUnsaved() {
    for (int32_t i = 0; i < taskCount(); i++)
        if (taskAt(i)->unsaved) return 1;
    return 0;
}

int persistWaitSeconds(int limit) {
    if (!tasksUnsaved()) return limit;
    if (s_connectionLost) return limit < PERSIST_RETRY_SECONDS ? limit : PERSIST_RETRY_SECONDS;
    int64_t now = platMonotonicMs();
    int64_t wait = static_cast<int64_t>(limit) * 1000;
    for (int32_t i = 0; i < taskCount(); i++) {
        const TaskRecord *task = taskAt(i);
        if (task->unsaved && task->retryAtMs - now < wait) wait = task->retryAtMs - now;
    }
    int seconds = static_cast<int>((wait + 999) / 1000);
    return seconds < 1 ? 1 : seconds;
}

// One write of an unsaved record. 0 when the round may go on: the row was
// written, or it alone was refused (named in the log once per error).
static int writeAgain(TaskRecord *task) {
    int rc = saveTask(task);
    if (rc == 0) {
        writeLogf("Update Kvs500Job nachgeholt: %s JobSts: %s JobNum: %s\n", task->JOBUSR,
                  task->JOBSTS, task->JOBNUM);
        return 0;
    }
    if (s_connectionLost) return rc;
    if (rc != task->failCode) {
        task->failCode = rc;
        const char *sqlState = "";
        const char *sqlMsg = "";
        DbLastError(&sqlState, &sqlMsg);
        writeLogf(
            "Update Kvs500Job nicht nachgeholt: %s Fehler RC: %ld SQLState: %s SQLMsg: %s "
            "(n\xE4"
            "chster Versuch in %d s)\n",
            task->JOBUSR, static_cast<long>(rc), sqlState, sqlMsg, task->retrySeconds);
    }
    return 0;
}

// The first failure that loses the connection ends the round.
static void writeUnsaved(int dueOnly) {
    if (!tasksUnsaved()) return;
    if (s_connectionLost) {
        reconnectDatabase();
        if (s_connectionLost) return;
    }
    int64_t now = platMonotonicMs();
    for (int32_t i = 0; i < taskCount(); i++) {
        TaskRecord *task = taskAt(i);
        if (!task->unsaved || (dueOnly && task->retryAtMs > now)) continue;
        if (writeAgain(task) != 0) return;
    }
}

void saveDueTasks() {
    writeUnsaved(1);
}

void saveUnsavedTasks() {
    writeUnsaved(0);
}
