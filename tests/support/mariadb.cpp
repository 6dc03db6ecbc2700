/*
 * Runs a private MariaDB server for the tests by calling the mariadb-private script, passing the
 * owner pid, password, user and data source as environment variables on each command line. start()
 * makes the instance directory, starts the server, points unixODBC at that directory and loads the
 * system schema. Every later statement is written to a file in that directory and handed to the
 * script's load command. stop() shuts the server down and removes the directory, so a non-empty
 * dir_ marks an instance that still needs cleaning up. testDb() keeps one such server per test
 * binary and shuts it down at exit.
 */
#include "tests/support/mariadb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/tempdir.h"

namespace {

// Single-quotes a word for sh.
std::string shellQuote(const std::string &word) {
    // Each embedded quote closes the quoted run, adds an escaped quote and reopens it, so it's
    // becomes 'it'\''s'.
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Read from /proc rather than through an OS header: tests keep to the
// platform rule too.
std::string ownPid() {
    // The first field of /proc/self/stat is the process id. It is read again on every call, so the
    // id is that of whichever process builds the command line.
    std::ifstream in("/proc/self/stat");
    std::string pid;
    in >> pid;
    return pid;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not rescanned. For example, "'" to "''" turns a'b into a''b and stops there.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string sqlText(const std::string &value) {
    return "'" + replaceAll(value, "'", "''") + "'";
}

}  // namespace

PrivateMariaDb::PrivateMariaDb() {
    sourceDir_ = sourcePath("");
    script_ = sourceDir_ + "/scripts/mariadb-private";
    const char *pw = std::getenv("KVS_DB_PASSWORD");
    // An unset or empty KVS_DB_PASSWORD falls back to the built-in test password.
    password_ = pw != nullptr && pw[0] != '\0' ? pw : "kvs-test-pw";
    user_ = "kvs";
    dsn_ = "KVSDB";
}

PrivateMariaDb::~PrivateMariaDb() {
    stop();
}

std::string PrivateMariaDb::command(const std::string &args) const {
    // Only the password and the script path are quoted; the user and data source are fixed words
    // set in the constructor.
    return "KVS_DB_OWNER_PID=" + ownPid() + " KVS_DB_PASSWORD=" + shellQuote(password_) +
           " KVS_DB_USER=" + user_ + " KVS_DB_DSN=" + dsn_ + " " + shellQuote(script_) + " " + args;
}

int PrivateMariaDb::startSession(const std::string &sql) const {
    std::string file = dir_ + "/session.sql";
    // A call before start() (empty dir_) or a failed write returns -1 without forking. Each call
    // overwrites the same session.sql.
    if (dir_.empty() || !writeFile(file, sql)) return -1;
    std::string line = command("load " + shellQuote(dir_) + " " + shellQuote(file));
    // The command line is built before fork, so the child only calls execl and _exit. If fork
    // fails, -1 is returned as it is.
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails; 127 is the shell's usual "command not found" status.
        _exit(127);
    }
    return pid;
}

int PrivateMariaDb::run(const std::string &args, std::string *output) const {
    std::string command = this->command(args);
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t got;
    // The pipe is drained to the end even when output is null, so the script never blocks on a
    // full pipe before pclose.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output != nullptr) output->append(buffer, got);
    // pclose returns the raw wait status, which is 0 only when the shell exited with 0; callers
    // test just for 0.
    int status = pclose(pipe);
    return status;
}

bool PrivateMariaDb::start() {
    if (running_) return true;
    char pattern[] = "/tmp/kvs-db-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the directory with owner-only access.
    char *made = mkdtemp(pattern);
    if (made == nullptr) return false;
    dir_ = made;
    // After a failure here or below, dir_ stays set, so stop() and the destructor still stop the
    // server and remove the directory.
    if (!startServer()) return false;
    // Set only after the server is up, so ODBC lookups in this process and its children use the
    // odbc.ini in the instance directory.
    setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    std::string out;
    if (run("load " + shellQuote(dir_) + " " + shellQuote(sourceDir_ + "/sql/mysql/kvsystem.sql"),
            &out) != 0) {
        std::fprintf(stderr, "PrivateMariaDb: loading kvsystem.sql failed: %s\n", out.c_str());
        return false;
    }
    return true;
}

void PrivateMariaDb::stop() {
    if (dir_.empty()) return;
    stopServer();
    std::error_code ignored;
    // The error_code overload keeps a removal failure from throwing, which matters when stop()
    // runs from the destructor.
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
}

bool PrivateMariaDb::stopServer() {
    if (dir_.empty()) return false;
    // Cleared before the stop command runs, so the instance counts as not running even when the
    // script fails.
    running_ = false;
    return run("stop " + shellQuote(dir_), nullptr) == 0;
}

bool PrivateMariaDb::startServer() {
    if (dir_.empty()) return false;
    running_ = run("start " + shellQuote(dir_), nullptr) == 0;
    if (!running_)
        std::fprintf(stderr, "PrivateMariaDb: the server did not start (%s)\n", dir_.c_str());
    return running_;
}

bool PrivateMariaDb::runSql(const std::string &sql, std::string *output) {
    if (dir_.empty()) return false;
    std::string file = dir_ + "/statement.sql";
    // Every call overwrites the same statement.sql, so runSql calls must not overlap.
    if (!writeFile(file, sql)) return false;
    return run("load " + shellQuote(dir_) + " " + shellQuote(file), output) == 0;
}

bool PrivateMariaDb::exec(const std::string &sql) {
    return runSql(sql, nullptr);
}

std::string PrivateMariaDb::query(const std::string &sql) {
    std::string out;
    runSql(sql, &out);
    return out;
}

bool PrivateMariaDb::addTenant(const std::string &schema, int persons, const std::string &liz,
                               const std::string &num) {
    std::string tenant = readFile(sourceDir_ + "/sql/mysql/tenant.sql");
    if (tenant.empty()) return false;
    std::string sql = replaceAll(tenant, "@SCHEMA@", schema);
    if (persons > 0) {
        // MariaDB caps recursive CTE iterations at this session setting. The limit is kept 10
        // above the row count so that, for example, 3 persons (limit 13) yield seq 1, 2, 3 and
        // rows Person 1 to Person 3.
        sql += "SET SESSION max_recursive_iterations = " + std::to_string(persons + 10) + ";\n";
        sql += "INSERT INTO " + schema +
               ".PERSONALSTAMM (PSTNAM, PSTBSVPZM) "
               "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < " +
               std::to_string(persons) + ") SELECT CONCAT('Person ', n), 1 FROM seq;\n";
    }
    // The tenant row is added even when persons is 0 or less, in which case no PERSONALSTAMM rows
    // are inserted.
    sql += "INSERT INTO KvSystem.Kvs112Mnd (MndSch, MndLiz, MndNum, MndKon, MndNa1) VALUES (" +
           sqlText(schema) + ", " + sqlText(liz) + ", " + sqlText(num) + ", 0, " +
           sqlText("Mandant " + schema) + ");\n";
    return exec(sql);
}

bool PrivateMariaDb::insertJob(const NewJob &job) {
    return exec(
        "INSERT INTO KVSYSTEM.KVS500JOB (JOBDA1, JOBKE2, JOBURV, JOBCMD, JOBRTY, JOBNAM, JOBUSR, "
        "JOBMRT, JOBSTV) VALUES (" +
        sqlText(job.da1) + ", " + sqlText(job.ke2) + ", " + sqlText(job.urv) + ", " +
        sqlText(job.cmd) + ", " + sqlText(job.rty) + ", " + sqlText(job.nam) + ", " +
        sqlText(job.usr) + ", 0, " + std::to_string(job.stv) + ")");
}

namespace {

PrivateMariaDb *g_testDb = nullptr;
pid_t g_testDbOwner = 0;

void stopTestDb() {
    // A forked child that exits also runs this atexit handler; comparing process ids keeps it from
    // stopping the parent's server.
    if (getpid() == g_testDbOwner) delete g_testDb;
}

}  // namespace

PrivateMariaDb &testDb() {
    if (g_testDb == nullptr) {
        g_testDb = new PrivateMariaDb;
        g_testDbOwner = getpid();
        // Registered once, together with the object, so the server is deleted at most once at
        // exit.
        std::atexit(stopTestDb);
        // A failed start is recorded as a test failure, but the object is still returned and later
        // calls reuse it without retrying.
        if (!g_testDb->start()) ADD_FAILURE() << "the private database server did not start";
    }
    return *g_testDb;
}
