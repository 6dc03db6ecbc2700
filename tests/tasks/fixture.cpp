/*
 * Sets up the ground shared by the task tests. A googletest global environment prepares, once per
 * binary, a temporary root with work, log and IPC directories, puts KVS_BIN_DIR at the front of
 * PATH, enters the work directory and connects the database layer to the private server.
 * TasksDbTest then starts each test with empty job and tenant tables, no tenant schemas, an empty
 * task table and no log, and afterwards kills any worker the task table still knows. The helpers
 * read and insert job rows through testDb().
 */
#include "tests/tasks/fixture.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "db/jobs.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/processes.h"
#include "tests/support/tempdir.h"

namespace {

TempDir *g_root = nullptr;

class TasksEnvironment : public ::testing::Environment {
   public:
    void SetUp() override {
        g_root = new TempDir;
        g_root->makeDir("work");
        g_root->makeDir("korvantis_php/log");
        // Exported before any test runs, so pipes and events of the code under test and of its
        // workers land in the private directory.
        setenv("KVS_IPC_DIR", g_root->makeDir("ipc").c_str(), 1);
        const char *bin = getenv("KVS_BIN_DIR");
        const char *path = getenv("PATH");
        std::string searchPath = std::string(bin != nullptr ? bin : ".") + ":" +
                                 (path != nullptr ? path : "/usr/bin:/bin");
        setenv("PATH", searchPath.c_str(), 1);
        // The log directory is made beside work, so the relative log path used by the code under
        // test resolves inside the root.
        ASSERT_EQ(0, chdir(g_root->file("work").c_str()));
        ASSERT_EQ(0, testDb().connect());
    }
    void TearDown() override {
        // The working directory is left before the root is deleted, so the process is not left
        // inside a removed directory.
        if (chdir("/") != 0) perror("chdir");
        delete g_root;
    }
};

::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new TasksEnvironment);

std::string sqlQuoted(const std::string &text) {
    return "'" + text + "'";
}

}  // namespace

std::string logText() {
    return readFile(LOG_FILE_PATH);
}

std::string jobRow(const std::string &ke2, const std::string &columns) {
    std::string rows = testDb().query("SELECT " + columns +
                                      " FROM KVSYSTEM.KVS500JOB WHERE JOBKE2 = " + sqlQuoted(ke2));
    // Only one trailing line break is removed; several matching rows would stay separated by line
    // breaks.
    if (!rows.empty() && rows.back() == '\n') rows.pop_back();
    return rows;
}

bool insertJob(const std::string &ke2, const std::string &cmd, const std::string &name,
               int attempts, const std::string &type) {
    // The part after the first ':' is used both as the pipe name and as the worker key; for
    // example, DEV:S#ALLE gives S#ALLE.
    std::string user = ke2.substr(ke2.find(':') + 1);
    // The brace order follows NewJob's fields: ke2, cmd, urv, usr, nam, stv, rty. da1 keeps its
    // default.
    return testDb().insertJob({ke2, cmd, user, user, name, attempts, type});
}

bool selectStartable(TaskRecord *record) {
    clearTaskRecord(record);
    return SQLSelectKvs500JobDEV(record) == 0;
}

bool waitProcessEnded(uint32_t pid) {
    for (int64_t start = platMonotonicMs(); platMonotonicMs() - start < 10000;) {
        // Reaping first lets a zombie child of this process disappear, so processEnded can see it
        // gone.
        platReapAndCheckAlive(pid);  // lets the platform reap its own children
        if (processEnded(static_cast<int>(pid))) return true;
        platSleepMs(20);
    }
    return false;
}

// Tenant schemas of earlier tests go, so head counts start from nothing.
static void dropTenantSchemas() {
    // Every schema except the system ones, kvsystem and test is taken as a tenant schema of an
    // earlier test.
    std::istringstream names(testDb().query(
        "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT IN "
        "('mysql', 'information_schema', 'performance_schema', 'sys', 'kvsystem', 'test')"));
    std::string name;
    while (std::getline(names, name)) testDb().exec("DROP DATABASE `" + name + "`");
}

void TasksDbTest::SetUp() {
    // Rows are deleted before the tenant schemas are dropped and the task table and log are
    // cleared.
    ASSERT_TRUE(testDb().exec("DELETE FROM KVSYSTEM.KVS500JOB; DELETE FROM KvSystem.Kvs112Mnd"));
    dropTenantSchemas();
    clearTaskTable();
    remove(LOG_FILE_PATH);
}

void TasksDbTest::TearDown() {
    for (int32_t i = 0; i < taskCount(); i++) {
        uint32_t pid = taskAt(i)->jobPid;
        // Slots without a process, or whose process has already ended, are skipped.
        if (pid == 0 || !platReapAndCheckAlive(pid)) continue;
        kill(static_cast<pid_t>(pid), SIGKILL);
        // Each worker is waited for before the task table is cleared, so no live worker outlasts
        // the test.
        waitProcessEnded(pid);
    }
    clearTaskTable();
}
