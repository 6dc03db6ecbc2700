// Start-up provisioning of the DEV worker jobs (type "06") in the job table.
#include "tasks/provision.h"

#include <cstring>

#include "common/text.h"
#include "db/db.h"
#include "db/jobs.h"
#include "db/tenants.h"
#include "log/log.h"
#include "tasks/persist.h"
#include "tasks/process.h"

static const char FIXED_JOB_TIME[] = "20000101000000";

// A row whose program name begins with "DEV" was used by a worker of an
// earlier run; a row never started has an empty name.
static int usedByWorker(const char *jobName) {
    char prefix[4];
    kvsCopyN(prefix, sizeof prefix, jobName, 3);
    return kvsEqualNoCase(prefix, "DEV");
}

// A row as fillRT06Job makes it: the fixed time, the key "DEV:" with the
// worker key, which also names the pipe.
static int createdByService(const TaskRecord *row) {
    return strcmp(row->JOBDA1, FIXED_JOB_TIME) == 0 && strncmp(row->JOBKE2, "DEV:", 4) == 0 &&
           strcmp(row->JOBKE2 + 4, row->JOBUSR) == 0 && strcmp(row->JOBURV, row->JOBUSR) == 0 &&
           strncmp(row->JOBCMD, "DEV_", 4) == 0;
}

// A run of this service tried the row's job: a status or a start counted.
// Such a row of a run whose workers never started (a missing program, a
// module name never read) would otherwise stay, refuse its job's insertion
// and, with its attempts used up, keep the job without a worker for good.
static int leftByEarlierRun(const TaskRecord *row) {
    int touched = row->JOBSTV > 0 || (row->JOBSTS[0] != '\0' && strcmp(row->JOBSTS, "  ") != 0);
    return touched && createdByService(row);
}

void CheckRT06Jobs() {
    int rc = SQLOpenKvs500Job(JOB_TYPE_DEV);
    if (rc != 0) {
        writeLogf("Check RT06Job: Open Cursor! RC: %ld\n", static_cast<long>(rc));
        statementLostConnection();
    }
    while (rc == 0) {
        TaskRecord record;
        clearTaskRecord(&record);
        rc = SQLFetchKvs500Job(&record);
        if (rc != 0) {
            if (rc != DbNoData()) {
                writeLogf("Check RT06Job: Fetch Cursor! RC: %ld\n", static_cast<long>(rc));
                statementLostConnection();
            }
            break;
        }
        if (!usedByWorker(record.JOBNAM) && !leftByEarlierRun(&record)) continue;
        // The record carries no process id, so this only marks the row ended.
        stopTask(&record);
        if (databaseLost()) break;
        rc = SQLDeleteKvs500Job(record.JOBDA1, record.JOBKE2);
        if (rc != 0) {
            writeLogf("- Delete Job (CheckRT06Jobs): DEV! RC: %ld\n", static_cast<long>(rc));
            statementLostConnection();
        }
    }
    SQLCloseKvs500Job();
}

const char *rt06ProgramName(const char *dbSystem) {
    return strcmp(dbSystem, "MSSQL") == 0 ? "SQLSERVER" : dbSystem;
}

// The worker key: "ALLE" for partition 1, "ALLE<i>" for the others, "KORR"
// for the correction job.
static void formatUserPart(char *out, size_t size, int partition) {
    if (partition == RT06_CORRECTION_JOB) {
        kvsCopy(out, size, "KORR");
    } else if (partition == 1) {
        kvsCopy(out, size, "ALLE");
    } else {
        kvsFormat(out, size, "ALLE%d", partition);
    }
}

void fillRT06Job(TaskRecord *record, const char *program, const char *schema,
                 const char *settingsPath, int partition) {
    clearTaskRecord(record);
    char user[8];
    formatUserPart(user, sizeof user, partition);
    kvsCopy(record->JOBDA1, FIXED_JOB_TIME);
    kvsFormat(record->JOBKE2, sizeof record->JOBKE2, "DEV:%s#%s", schema, user);
    kvsFormat(record->JOBCMD, sizeof record->JOBCMD, "DEV_%s.EXE %s USER:%s#%s", program,
              settingsPath, schema, user);
    kvsFormat(record->JOBURV, sizeof record->JOBURV, "%s#%s", schema, user);
    kvsFormat(record->JOBUSR, sizeof record->JOBUSR, "%s#%s", schema, user);
    kvsCopy(record->JOBRTY, JOB_TYPE_DEV);
}

// 1 while CreateRT06Jobs runs again after a lost connection: the jobs it
// inserted before are there already, and the tenants it skipped were named.
static int s_createAgain = 0;

static int duplicateKey(int rc) {
    if (dbIsMysql()) return rc == 1062;
    if (dbIsMssql()) return rc == 2627 || rc == 2601;
    return rc == 1;  // ORA-00001
}

// Inserts one job; 0 when the next may follow, -1 when the connection is lost.
static int insertJob(const TaskRecord *record, const char *which, const char *schema) {
    int rc = SQLInsertKvs500Job(record);
    if (rc == 0) return 0;
    if (statementLostConnection()) return -1;
    if (s_createAgain && duplicateKey(rc)) return 0;
    writeLogf("Insert-Fehler: DEV (%s) Jobeintrag fuer Schema %s RC: %ld!\n", which, schema,
              static_cast<long>(rc));
    return 0;
}

static int insertTenantJobs(const char *program, const char *schema, const char *settingsPath,
                            int partitions) {
    TaskRecord record;
    for (int i = 1; i <= partitions; i++) {
        fillRT06Job(&record, program, schema, settingsPath, i);
        if (insertJob(&record, "ALLE", schema) != 0) return -1;
    }
    fillRT06Job(&record, program, schema, settingsPath, RT06_CORRECTION_JOB);
    return insertJob(&record, "KORR", schema);
}

// The tenants already named as skipped in this run: each is named once.
static char s_skipped[TASK_TABLE_SLOTS][TENANT_SCHEMA_SIZE];
static int s_skippedCount = 0;

static int skippedBefore(const char *schema) {
    for (int i = 0; i < s_skippedCount; i++)
        if (strcmp(s_skipped[i], schema) == 0) return s_createAgain;
    if (s_skippedCount < TASK_TABLE_SLOTS) kvsCopy(s_skipped[s_skippedCount++], schema);
    return 0;
}

// The tenant's partition count, or 0 when it gets no workers: a name that
// cannot go into a statement, or a head count that cannot be read. Either
// is named in the log, as the tenant would otherwise lack its workers
// without a word. -1 when the connection is lost.
static int tenantPartitions(const char *schema, const char *settingsPath) {
    if (!SQLSchemaNameAccepted(schema)) {
        if (skippedBefore(schema)) return 0;
        writeLogf(
            "Mandant %s (%s) \xFC"
            "bersprungen: Schemaname nicht zul\xE4ssig!\n",
            schema, settingsPath);
        return 0;
    }
    int partitions = SQLCountPersonalstamm(schema);
    if (partitions > 0) return partitions;
    if (statementLostConnection()) return -1;
    if (skippedBefore(schema)) return 0;
    const char *sqlState = "";
    const char *sqlMsg = "";
    int32_t sqlCode = DbLastError(&sqlState, &sqlMsg);
    writeLogf(
        "Mandant %s (%s) \xFC"
        "bersprungen: Personalstamm nicht lesbar! SQLCode: %ld SQLMsg: %s\n",
        schema, settingsPath, static_cast<long>(sqlCode), sqlMsg[0] != '\0' ? sqlMsg : "No Info");
    return 0;
}

void CreateRT06Jobs() {
    const char *program = rt06ProgramName(DbSystem());
    // A failed open leaves no cursor; the first fetch then reports it.
    SQLOpenKvs112Mnd();
    for (;;) {
        char schema[TENANT_SCHEMA_SIZE] = "";
        char settingsPath[TENANT_SETTINGS_SIZE] = "";
        int rc = SQLFetchKvs112Mnd(schema, settingsPath);
        if (rc != 0) {
            if (rc != DbNoData()) {
                writeLogf("Fehler Mandanten ermitteln RC: %ld!\n", static_cast<long>(rc));
                statementLostConnection();
            }
            break;
        }
        int partitions = tenantPartitions(schema, settingsPath);
        if (partitions == 0) continue;
        if (partitions < 0 || insertTenantJobs(program, schema, settingsPath, partitions) != 0)
            break;
    }
    SQLCloseKvs112Mnd();
}

// ---- the steps in turn, finished on later passes ------------------------------

enum ProvisionStep { STEP_CLEAN_UP, STEP_CREATE, STEP_START, STEP_DONE };

static int s_step = STEP_CLEAN_UP;  // the first step not yet done

static void runStep(int step) {
    if (step == STEP_CLEAN_UP) CheckRT06Jobs();
    if (step == STEP_CREATE) CreateRT06Jobs();
    if (step == STEP_START) startAllTasks();
}

static_assert(PROVISION_UNTIL_START == static_cast<int>(STEP_START) &&
                  PROVISION_ALL == static_cast<int>(STEP_DONE),
              "the steps as provision.h names them");

int provisionJobs(int until) {
    while (s_step < until) {
        if (databaseLost()) {
            reconnectDatabase();
            if (databaseLost()) return 0;
        }
        runStep(s_step);
        // A step that lost the connection is run again, from its start, once
        // the connection is back; each step may run again without harm.
        if (databaseLost()) {
            if (s_step == STEP_CREATE) s_createAgain = 1;
            return 0;
        }
        s_step++;
    }
    return s_step >= until;
}

int provisionDone() {
    return s_step == STEP_DONE;
}

void catchUpDatabase() {
    if (provisionDone()) {
        saveDueTasks();
        return;
    }
    // One connection attempt per pass: provisioning makes it, the rows follow.
    if (!provisionJobs(PROVISION_ALL)) {
        if (!databaseLost()) saveDueTasks();
        return;
    }
    writeLog("Bereitstellung der DEV-Jobs nachgeholt!\n");
    TaskInfo();
    saveDueTasks();
}

int databaseWaitSeconds(int limit) {
    if (!provisionDone()) return limit < PERSIST_RETRY_SECONDS ? limit : PERSIST_RETRY_SECONDS;
    return persistWaitSeconds(limit);
}
