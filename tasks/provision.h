// Worker jobs at start-up: remove the jobs of an earlier run, create one job
// per partition and one correction job for every tenant.
#pragma once

#include "tasks/task.h"

// Clean-up: every DEV job row (type 06) that a worker of an earlier run used
// (JOBNAM "DEV...") or that this service made and an earlier run tried
// without a worker coming of it is recorded as ended and deleted; other rows
// stay. Failures are logged; a lost connection ends the pass and is noted
// (statementLostConnection).
void CheckRT06Jobs();

// Creation: for every tenant of Kvs112Mnd one job row per partition (its
// head count in PERSONALSTAMM) and one correction job. A tenant whose name
// cannot go into a statement, or whose head count cannot be read, gets no
// rows and is named in the log once per start-up. A lost connection ends
// the pass; run again, it passes over the rows already there.
void CreateRT06Jobs();

// The start-up's provisioning: CheckRT06Jobs, CreateRT06Jobs, startAllTasks
// in turn. A step that loses the database connection ends the call; the
// next call connects again and runs that step again and the ones after it,
// so no job is made or started twice. until: PROVISION_UNTIL_START for the
// clean-up and the creation only, PROVISION_ALL for every step. 1 once the
// steps before until are done.
enum { PROVISION_UNTIL_START = 2, PROVISION_ALL = 3 };
int provisionJobs(int until);
int provisionDone();

// One pass's work for the database: provisioning not yet done, and the job
// rows whose write is due. At most one connection attempt per call.
void catchUpDatabase();
// The longest wait for a client before catchUpDatabase has work: short while
// provisioning waits for the connection, else persistWaitSeconds.
int databaseWaitSeconds(int limit);

enum { RT06_CORRECTION_JOB = 0 };  // partition number that stands for the correction job

// The worker program's name part for a DB_SYSTEM text: "SQLSERVER" for
// "MSSQL", the text itself otherwise.
const char *rt06ProgramName(const char *dbSystem);

// Clears record and fills it as the tenant's job for partition 1..10, or as
// its correction job for RT06_CORRECTION_JOB.
void fillRT06Job(TaskRecord *record, const char *program, const char *schema,
                 const char *settingsPath, int partition);
