// Writing task records to their job rows. A row whose update failed is
// written again later, so the job table converges on the records once the
// database takes the update again.
#pragma once

#include "tasks/task.h"

enum {
    PERSIST_RETRY_SECONDS = 5,       // the first pause before a row is written again
    PERSIST_RETRY_MAX_SECONDS = 60,  // the longest: the pause doubles up to it
};

// Writes the record's state to its row (SQLUpdateKvs500Job). A failure marks
// the record unsaved and, when the connection is still there (the row itself
// was refused), puts off its next write; a success marks it saved. Returns
// the statement result.
int saveTask(TaskRecord *task);

// DbReconnect, but only after a failure that lost the connection (called
// right after a failed statement): a statement refused for its own reasons
// is not mended by a new connection.
void reconnectDatabase();

// After a failed statement: 1 when it lost the connection, which is then
// made again by the next reconnectDatabase.
int statementLostConnection();
// 1 while the connection is known lost and not yet made again.
int databaseLost();

// Writes the unsaved records whose time has come. A lost connection is made
// again first, once: while the database stays down that one attempt is all a
// call costs. A row refused for its own reasons is retried at a growing
// interval, at most once a minute, and its failure is logged once per
// distinct error.
void saveDueTasks();

// Writes every unsaved record once, whatever its time (before the service ends).
void saveUnsavedTasks();

// 1 while a record of the task table waits to be written.
int tasksUnsaved();

// Seconds until saveDueTasks has something to do, at most limit: limit when
// nothing waits, at least 1.
int persistWaitSeconds(int limit);
