// The connection: dialect choice, connect failures with their console
// lines, the statements' answer without a connection, and the reconnect
// after the server went away.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "db/db.h"
#include "db/jobs.h"
#include "db/tenants.h"
#include "tests/db/db_env.h"
#include "tests/support/tempdir.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST_F(DbTest, UnknownDialectIsRefusedAndLeavesTheConnection) {
    for (const char *system : {"oracle", "MySQL", "", "SQLSERVER"}) {
        CaptureStdout();
        // Names are compared exactly, so lower or mixed case fails just like an empty or unknown
        // name. Each refusal prints "DBSystem: " with the name.
        EXPECT_EQ(testDb().connect(system), -1);
        EXPECT_EQ(GetCapturedStdout(), std::string("DBSystem: ") + system + "\n");
    }
    // The connection made before is still there.
    DbSetSystem("MYSQL");
    // Deleting a row that does not exist returns 0, so this works as a cheap check that the old
    // connection still serves statements.
    EXPECT_EQ(SQLDeleteKvs500Job("x", "y"), 0);
}

TEST_F(DbTest, WrongPasswordPrintsTheDriverDiagnostics) {
    DbSetSystem("MYSQL");
    CaptureStdout();
    // The driver's native code 1045 and SQL state 28000 appear in the one console line.
    // DbLastError returns the same code and hands out state and message.
    EXPECT_EQ(DbConnect(testDb().user().c_str(), "wrong", testDb().dsn().c_str()), -1);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out.rfind("Connect Error: SQLCode: 1045 sqlState: 28000 Msg: ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
    const char *state = nullptr;
    const char *msg = nullptr;
    EXPECT_EQ(DbLastError(&state, &msg), 1045);
    EXPECT_STREQ(state, "28000");
    EXPECT_NE(std::string(msg).find("Access denied"), std::string::npos);

    // A refused connect leaves an unconnected handle: statements fail with
    // -1 and never pretend success.
    TaskRecord record = jobRecord("20240101000000", "K");
    TaskRecord before;
    // A byte copy, so the final memcmp proves no failed statement wrote into the record.
    memcpy(&before, &record, sizeof before);
    EXPECT_EQ(SQLUpdateKvs500Job(&record), -1);
    EXPECT_EQ(SQLSelectKvs500JobDEV(&record), -1);
    EXPECT_EQ(SQLOpenKvs500Job("06"), -1);
    EXPECT_EQ(SQLFetchKvs500Job(&record), -1);
    EXPECT_EQ(SQLOpenKvs112Mnd(), -1);
    EXPECT_EQ(SQLCountPersonalstamm("T1"), -1);
    EXPECT_EQ(memcmp(&record, &before, sizeof record), 0);
}

TEST_F(DbTest, StatementsWithoutAnyConnectionHandleReturnMinusOne) {
    // A second disconnect without a connection still returns 0. Every statement afterwards returns
    // -1, and the next case's SetUp sees its probe fail and reconnects.
    EXPECT_EQ(DbDisconnect(), 0);
    EXPECT_EQ(DbDisconnect(), 0);
    TaskRecord record = jobRecord("20240101000000", "K");
    EXPECT_EQ(SQLInsertKvs500Job(&record), -1);
    EXPECT_EQ(SQLDeleteKvs500Job("a", "b"), -1);
    EXPECT_EQ(SQLSelectKvs500JobDEV(&record), -1);
    EXPECT_EQ(SQLOpenKvs112Mnd(), -1);
    EXPECT_EQ(SQLCountPersonalstamm("T1"), -1);
}

TEST_F(DbTest, ConnectWhileConnectedClosesOpenCursors) {
    insertJobRow("20240101000000", "A", "NULL", 0);
    ASSERT_EQ(SQLOpenKvs500Job("06"), 0);
    // Connecting again while a cursor is open ends that cursor: the fetch returns -1, and only a
    // newly opened cursor delivers rows.
    ASSERT_EQ(testDb().connect("MYSQL"), 0);
    TaskRecord record = jobRecord("", "");
    EXPECT_EQ(SQLFetchKvs500Job(&record), -1);  // the old cursor went with the old connection
    ASSERT_EQ(SQLOpenKvs500Job("06"), 0);
    EXPECT_EQ(SQLFetchKvs500Job(&record), 0);
    EXPECT_STREQ(record.JOBKE2, "A");
    SQLCloseKvs500Job();
}

TEST_F(DbTest, ConnectValuesAreCutTo23Characters) {
    // A data source whose name has exactly 23 characters is reached by any
    // longer name that starts with it.
    const std::string name = "KVSDB_ABCDEFGHIJKLMNOPQ";
    ASSERT_EQ(name.size(), 23u);
    std::string ini = readFile(testDb().dir() + "/odbc.ini");
    // Takes everything from the first newline on, so the first section's settings without its
    // header line. The new section below copies them under the 23-character name.
    std::string section = ini.substr(ini.find('\n'));
    {
        // Opened for appending, so the existing sections stay as they were.
        std::ofstream out(testDb().dir() + "/odbc.ini", std::ios::app);
        out << "[" << name << "]" << section;
    }
    DbSetSystem("MYSQL");
    // The extra "-ignored" lies beyond the 23 characters used, so the appended section is the one
    // reached.
    EXPECT_EQ(DbConnect(testDb().user().c_str(), testDb().password().c_str(),
                        (name + "-ignored").c_str()),
              0);
    EXPECT_EQ(SQLDeleteKvs500Job("x", "y"), 0);
}

// Each case runs inside a fresh work directory. The layer's log file is read from
// korvantis_php/log/kvstgbstr.log beside it.
class ReconnectTest : public DbTest {
   protected:
    void SetUp() override {
        DbTest::SetUp();
        std::error_code error;
        previous_ = std::filesystem::current_path(error);
        dir_.makeDir("korvantis_php/log");
        std::filesystem::current_path(dir_.makeDir("work"), error);
        ASSERT_FALSE(error);
    }
    void TearDown() override {
        std::error_code ignored;
        // Moves back to the old directory so later cases do not run inside one that is removed
        // with dir_.
        std::filesystem::current_path(previous_, ignored);
    }
    std::string log() const { return readFile(dir_.file("korvantis_php/log/kvstgbstr.log")); }

    TempDir dir_;
    std::filesystem::path previous_;
};

TEST_F(ReconnectTest, ReconnectAfterTheServerCameBack) {
    // A statement refused for its own reasons leaves the connection usable.
    TaskRecord row;
    memset(&row, 0, sizeof row);
    kvsCopy(row.JOBDA1, "x");
    kvsCopy(row.JOBKE2, "y");
    ASSERT_EQ(SQLInsertKvs500Job(&row), 0);
    // A duplicate key fails with 1062, yet DbConnectionLost stays 0: a statement error alone is
    // not counted as a lost connection.
    EXPECT_EQ(SQLInsertKvs500Job(&row), 1062);
    EXPECT_EQ(DbConnectionLost(), 0);

    ASSERT_TRUE(testDb().stopServer());
    EXPECT_NE(SQLDeleteKvs500Job("x", "y"), 0);  // the connection is gone
    EXPECT_EQ(DbConnectionLost(), 1);

    // Attempts that fail for the same reason are named once.
    CaptureStdout();
    // Both attempts fail while the server is down and return 0. The connection stays marked lost.
    EXPECT_EQ(DbReconnect(), 0);
    EXPECT_EQ(DbReconnect(), 0);
    EXPECT_EQ(DbConnectionLost(), 1);
    std::string printed = GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Connect Error: SQLCode: ", 0), 0u);
    // The only newline is the last character, so the repeated failure added no second console
    // line.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    ASSERT_TRUE(testDb().startServer());
    // Once the server runs again, DbReconnect returns 1 and statements work again.
    EXPECT_EQ(DbReconnect(), 1);
    EXPECT_EQ(SQLDeleteKvs500Job("x", "y"), 0);

    std::string text = log();
    // The log must hold, in this order: a reconnect attempt, its failure with RC -1, a second
    // attempt, and the success. No failure text may follow the second attempt, so the repeated
    // failure is not logged again either.
    size_t first = text.find("- Datenbankverbindung reconnect!!!\n");
    size_t failed = text.find("- Datenbankverbindung herstellen fehlgeschlagen! RC: -1\n");
    size_t second = text.find("- Datenbankverbindung reconnect!!!\n", first + 1);
    size_t done = text.find("- Datenbankverbindung herstellen erfolgreich!\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_LT(first, failed);
    EXPECT_LT(failed, second);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(second, done);
    EXPECT_NE(done, std::string::npos);
    EXPECT_EQ(text.find("fehlgeschlagen", second), std::string::npos) << text;
}

}  // namespace
