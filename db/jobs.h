// Statements on the job table KVSYSTEM.KVS500JOB.
//
// Results: 0 success; -1 no statement handle (or no cursor open, or a text
// that would not fit the statement buffer); the native error code of a
// failure (-1 where the driver gives none); the no-data code at the end of
// the rows. A fetch or query changes the caller's record only on success.
// Values are placed into the texts with every single quote doubled.
#pragma once

#include "db/task_record.h"

// The one job cursor: opened over the rows of jobType (the caller closes
// one cursor before it opens the next), fetched row by row into the
// caller's record (-1 with none open), closed (always 0; closing none is
// fine).
int SQLOpenKvs500Job(const char *jobType);
int SQLFetchKvs500Job(TaskRecord *record);
int SQLCloseKvs500Job();
// The next startable DEV job (type "06", status NULL, blank, or "90" and
// above, fewer than 11 starts), the oldest first. 100 when there is none.
// With after, only a job whose key (JOBDA1, JOBKE2) comes after after's.
int SQLSelectKvs500JobDEV(TaskRecord *record, const TaskRecord *after = nullptr);
// One statement each, in auto-commit: the update writes the record's state
// (JOBSTS, JOBNAM, JOBUSR, JOBNUM, JOBSDA, JOBEDA, JOBSTV) to the row of its
// key (JOBDA1, JOBKE2), the insert adds the record as a new row, the delete
// removes the row of the key. An update that matches no row is no failure.
int SQLUpdateKvs500Job(const TaskRecord *record);
int SQLInsertKvs500Job(const TaskRecord *record);
int SQLDeleteKvs500Job(const char *jobda1, const char *jobke2);

// The statement texts, formatted into the statement text (DbSqlText)
// without executing them; the statements above use these. 0 formatted; -1 the text would not fit
// (or, for the DEV query, the DB_SYSTEM text names no dialect).
int SQLTextOpenKvs500Job(const char *jobType);
int SQLTextSelectKvs500JobDEV(const TaskRecord *after = nullptr);
int SQLTextUpdateKvs500Job(const TaskRecord *record);
int SQLTextInsertKvs500Job(const TaskRecord *record);
int SQLTextDeleteKvs500Job(const char *jobda1, const char *jobke2);
