// The job-table statements against the real server: what a fetch delivers,
// which job is startable, quoting, and the texts of the other dialects.
#include "db/jobs.h"

#include <cstring>
#include <sstream>
#include <string>

#include "common/text.h"
#include "db/db.h"
#include "tests/db/db_env.h"
#include "tests/support/tempdir.h"

namespace {

// Compares raw bytes, so bytes after each terminator must match too. It only suits records copied
// byte for byte.
bool sameRecord(const TaskRecord &a, const TaskRecord &b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// Fetches every row of type "06" through the cursor.
std::vector<TaskRecord> fetchAll() {
    std::vector<TaskRecord> rows;
    EXPECT_EQ(SQLOpenKvs500Job("06"), 0);
    // Each fetch starts from a cleared record, so a NULL column shows up empty rather than as the
    // previous row's value.
    for (;;) {
        TaskRecord record = jobRecord("", "");
        int rc = SQLFetchKvs500Job(&record);
        if (rc != 0) {
            // The loop ends at the first non-zero code, and that code must be the no-data code.
            EXPECT_EQ(rc, DbNoData());
            break;
        }
        rows.push_back(record);
    }
    EXPECT_EQ(SQLCloseKvs500Job(), 0);
    return rows;
}

TEST_F(DbTest, InsertedJobIsFetchedWithEveryColumn) {
    TaskRecord record = jobRecord("20240102030405", "DEV:T1#ALLE");
    kvsCopy(record.JOBURV, "T1#ALLE");
    kvsCopy(record.JOBCMD, "DEV_MYSQL.EXE T1 ALLE ../files/A107.ini");
    kvsCopy(record.JOBUSR, "T1#ALLE");
    record.JOBMRT = -7;
    ASSERT_EQ(SQLInsertKvs500Job(&record), 0);

    std::vector<TaskRecord> rows = fetchAll();
    ASSERT_EQ(rows.size(), 1u);
    const TaskRecord &row = rows[0];
    EXPECT_STREQ(row.JOBDA1, "20240102030405");
    EXPECT_STREQ(row.JOBKE2, "DEV:T1#ALLE");
    EXPECT_STREQ(row.JOBURV, "T1#ALLE");
    EXPECT_STREQ(row.JOBCMD, "DEV_MYSQL.EXE T1 ALLE ../files/A107.ini");
    EXPECT_STREQ(row.JOBRTY, "06");
    EXPECT_STREQ(row.JOBSTS, "");  // NULL: the cleared field stays empty
    EXPECT_STREQ(row.JOBUSR, "T1#ALLE");
    EXPECT_EQ(row.JOBMRT, -7);
    EXPECT_EQ(row.JOBSTV, 0);

    // The UPDATE writes the state columns and leaves the others.
    TaskRecord state = row;
    // JOBCMD is changed as well, but the table must keep the inserted command.
    kvsCopy(state.JOBSTS, "01");
    kvsCopy(state.JOBNAM, "dev_mysql.exe");
    kvsCopy(state.JOBNUM, "4711");
    kvsCopy(state.JOBSDA, "20240102030406");
    kvsCopy(state.JOBCMD, "not written");
    state.JOBSTV = 3;
    ASSERT_EQ(SQLUpdateKvs500Job(&state), 0);
    // Columns come tab-separated with one row per line. JOBEDA prints empty and JOBCMD still holds
    // the inserted text.
    EXPECT_EQ(testDb().query("SELECT JOBSTS, JOBNAM, JOBNUM, JOBSDA, JOBEDA, JOBSTV, JOBCMD "
                             "FROM KVSYSTEM.KVS500JOB"),
              "01\tdev_mysql.exe\t4711\t20240102030406\t\t3\t"
              "DEV_MYSQL.EXE T1 ALLE ../files/A107.ini\n");
}

TEST_F(DbTest, NullColumnLeavesTheFieldAsItWas) {
    insertJobRow("20240101000000", "A", "NULL", 0);
    ASSERT_EQ(SQLOpenKvs500Job("06"), 0);
    // JOBSTS is preset to "ZZ". The NULL column must not overwrite it, while JOBKE2 is filled from
    // the row.
    TaskRecord record = jobRecord("", "", "ZZ");
    ASSERT_EQ(SQLFetchKvs500Job(&record), 0);
    EXPECT_STREQ(record.JOBSTS, "ZZ");
    EXPECT_STREQ(record.JOBKE2, "A");
    SQLCloseKvs500Job();
}

TEST_F(DbTest, OverlongValuesAreCutAndStillDelivered) {
    // The columns are widened beyond the record fields so longer values can be stored. The fetch
    // cuts JOBCMD to 256 characters and JOBNUM to 8 ("123456789" becomes "12345678") and still
    // returns 0. A command of exactly 256 characters comes back whole.
    ASSERT_TRUE(
        testDb().exec("ALTER TABLE KVSYSTEM.KVS500JOB MODIFY JOBCMD VARCHAR(400), "
                      "MODIFY JOBNUM VARCHAR(20)"));
    std::string cmd300(300, 'c');
    std::string cmd256(256, 'd');
    ASSERT_TRUE(testDb().exec(
        "INSERT INTO KVSYSTEM.KVS500JOB (JOBDA1, JOBKE2, JOBRTY, JOBCMD, JOBNUM, JOBSTV) VALUES "
        "('1', 'A', '06', '" +
        cmd300 +
        "', '123456789', 0), "
        "('1', 'B', '06', '" +
        cmd256 + "', '12345678', 0)"));
    std::vector<TaskRecord> rows = fetchAll();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::string(rows[0].JOBCMD), cmd300.substr(0, 256));
    EXPECT_STREQ(rows[0].JOBNUM, "12345678");
    EXPECT_EQ(std::string(rows[1].JOBCMD), cmd256);
    EXPECT_STREQ(rows[1].JOBNUM, "12345678");

    TaskRecord next = jobRecord("", "");
    // Row A has a NULL status and JOBSTV 0, so the startable select picks it first and cuts JOBCMD
    // the same way.
    EXPECT_EQ(SQLSelectKvs500JobDEV(&next), 0);
    EXPECT_EQ(std::string(next.JOBCMD), cmd300.substr(0, 256));
    // The normal widths are restored so later cases see the usual table.
    ASSERT_TRUE(
        testDb().exec("DELETE FROM KVSYSTEM.KVS500JOB; ALTER TABLE KVSYSTEM.KVS500JOB "
                      "MODIFY JOBCMD VARCHAR(256), MODIFY JOBNUM VARCHAR(8)"));
}

TEST_F(DbTest, NoCursorOrNoRowLeavesTheRecordUntouched) {
    TaskRecord record = jobRecord("keep", "me", "01");
    TaskRecord before;
    memcpy(&before, &record, sizeof before);
    // Without a cursor a fetch returns -1, and an empty result gives 100. Closing twice returns 0
    // both times. None of these calls writes into the record.
    EXPECT_EQ(SQLFetchKvs500Job(&record), -1);
    EXPECT_EQ(SQLSelectKvs500JobDEV(&record), 100);  // empty table
    ASSERT_EQ(SQLOpenKvs500Job("06"), 0);
    EXPECT_EQ(SQLFetchKvs500Job(&record), 100);
    EXPECT_EQ(SQLCloseKvs500Job(), 0);
    EXPECT_EQ(SQLCloseKvs500Job(), 0);
    EXPECT_EQ(SQLFetchKvs500Job(&record), -1);
    EXPECT_TRUE(sameRecord(record, before));
}

TEST_F(DbTest, UpdateAndDeleteOfAMissingRowSucceed) {
    TaskRecord record = jobRecord("20240101000000", "none", "01");
    // A key that matches no row is no error: update and delete both return 0.
    EXPECT_EQ(SQLUpdateKvs500Job(&record), 0);
    EXPECT_EQ(SQLDeleteKvs500Job("20240101000000", "none"), 0);
}

TEST_F(DbTest, FailuresCarryTheNativeCode) {
    TaskRecord record = jobRecord("20240101000000", "A");
    ASSERT_EQ(SQLInsertKvs500Job(&record), 0);
    // Failures return the server's native code, here 1062 for the duplicate key. DbLastError
    // repeats that code together with SQL state 23000.
    EXPECT_EQ(SQLInsertKvs500Job(&record), 1062);
    const char *state = nullptr;
    const char *msg = nullptr;
    EXPECT_EQ(DbLastError(&state, &msg), 1062);
    EXPECT_STREQ(state, "23000");

    ASSERT_TRUE(testDb().exec("RENAME TABLE KVSYSTEM.KVS500JOB TO KVSYSTEM.KVS500OLD"));
    // With the table renamed away, every statement fails with 1146. The failed update leaves the
    // record's key as it was.
    EXPECT_EQ(SQLOpenKvs500Job("06"), 1146);
    EXPECT_EQ(DbLastError(&state, &msg), 1146);
    EXPECT_STREQ(state, "42S02");
    EXPECT_EQ(SQLFetchKvs500Job(&record), -1);  // a failed open leaves no cursor
    EXPECT_EQ(SQLSelectKvs500JobDEV(&record), 1146);
    EXPECT_EQ(SQLUpdateKvs500Job(&record), 1146);
    EXPECT_EQ(SQLDeleteKvs500Job("a", "b"), 1146);
    EXPECT_STREQ(record.JOBKE2, "A");
    // The rename is undone so the next case's SetUp can empty the table.
    ASSERT_TRUE(testDb().exec("RENAME TABLE KVSYSTEM.KVS500OLD TO KVSYSTEM.KVS500JOB"));
}

TEST_F(DbTest, StartableJobsInKeyOrder) {
    // Inserted out of order; startable: NULL, two blanks, "90", "98" with 10 starts.
    insertJobRow("20240102000000", "B", "98", 10);
    insertJobRow("20240101000000", "Z", "  ", 0);
    insertJobRow("20240101000000", "C", "NULL", 0);
    insertJobRow("20240102000000", "A", "90", 1);
    // Never startable: running, too many starts, another job type.
    insertJobRow("20230101000000", "R", "01", 0);
    insertJobRow("20230101000000", "S", "NULL", 11);
    insertJobRow("20230101000000", "T", "98", 11);
    insertJobRow("20230101000000", "U", "NULL", 0, "07");

    std::string order;
    // Each picked job is marked "01" so the next select moves on. The ten rounds bound the loop if
    // 100 never comes.
    for (int i = 0; i < 10; ++i) {
        TaskRecord next = jobRecord("", "");
        int rc = SQLSelectKvs500JobDEV(&next);
        if (rc == 100) break;
        ASSERT_EQ(rc, 0);
        order += next.JOBKE2;
        kvsCopy(next.JOBSTS, "01");
        ASSERT_EQ(SQLUpdateKvs500Job(&next), 0);
    }
    // Order is by JOBDA1, then JOBKE2: C and Z on the earlier date come before A and B. The rows
    // marked 01, with JOBSTV 11 or of type 07, never appear.
    EXPECT_EQ(order, "CZAB");
}

TEST_F(DbTest, DeleteBetweenFetchesKeepsTheCursor) {
    insertJobRow("1", "A", "NULL", 0);
    insertJobRow("1", "B", "NULL", 0);
    insertJobRow("1", "C", "NULL", 0);
    ASSERT_EQ(SQLOpenKvs500Job("06"), 0);
    TaskRecord record = jobRecord("", "");
    std::string seen;
    while (SQLFetchKvs500Job(&record) == 0) {
        seen += record.JOBKE2;
        // Deleting the row just fetched does not disturb the open cursor: all three rows still
        // arrive in order, and the table ends empty.
        EXPECT_EQ(SQLDeleteKvs500Job(record.JOBDA1, record.JOBKE2), 0);
    }
    SQLCloseKvs500Job();
    EXPECT_EQ(seen, "ABC");
    EXPECT_EQ(testDb().query("SELECT COUNT(*) FROM KVSYSTEM.KVS500JOB"), "0\n");
}

TEST_F(DbTest, QuotesInValuesRoundTrip) {
    // Quotes, doubled quotes and backslashes go through insert, update, fetch and delete by key
    // unchanged. The JOBURV value would end the literal early if its backslash escaped the quote
    // after it.
    TaskRecord record = jobRecord("2024'", "O'Brien's");
    kvsCopy(record.JOBCMD, "DEV 'x' ''");
    kvsCopy(record.JOBUSR, "O'B#ALLE");
    kvsCopy(record.JOBURV, "x\\' OR 'a'='a");  // a backslash must not open the literal
    ASSERT_EQ(SQLInsertKvs500Job(&record), 0);
    kvsCopy(record.JOBNAM, "it's C:\\");
    ASSERT_EQ(SQLUpdateKvs500Job(&record), 0);

    std::vector<TaskRecord> rows = fetchAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows[0].JOBDA1, "2024'");
    EXPECT_STREQ(rows[0].JOBKE2, "O'Brien's");
    EXPECT_STREQ(rows[0].JOBCMD, "DEV 'x' ''");
    EXPECT_STREQ(rows[0].JOBUSR, "O'B#ALLE");
    EXPECT_STREQ(rows[0].JOBURV, "x\\' OR 'a'='a");
    EXPECT_STREQ(rows[0].JOBNAM, "it's C:\\");
    EXPECT_EQ(SQLDeleteKvs500Job("2024'", "O'Brien's"), 0);
    EXPECT_EQ(testDb().query("SELECT COUNT(*) FROM KVSYSTEM.KVS500JOB"), "0\n");

    // Latin-1 texts pass unchanged.
    TaskRecord umlaut = jobRecord("1", "M\xFC\x6Cler");
    ASSERT_EQ(SQLInsertKvs500Job(&umlaut), 0);
    // HEX shows exactly the record's bytes, so no character set conversion touched them.
    EXPECT_EQ(testDb().query("SELECT HEX(JOBKE2) FROM KVSYSTEM.KVS500JOB"), "4DFC6C6C6572\n");
}

TEST_F(DbTest, TextThatWouldNotFitIsNotExecuted) {
    TaskRecord record = jobRecord("1", "A");
    // Quoting doubles every quote, so two full fields of quotes would push the statement past its
    // text buffer. The insert returns -1 and writes nothing.
    memset(record.JOBCMD, '\'', sizeof record.JOBCMD - 1);
    memset(record.JOBURV, '\'', sizeof record.JOBURV - 1);
    EXPECT_EQ(SQLInsertKvs500Job(&record), -1);
    EXPECT_EQ(testDb().query("SELECT COUNT(*) FROM KVSYSTEM.KVS500JOB"), "0\n");
    // Full-width values without quotes fit.
    memset(record.JOBCMD, 'c', sizeof record.JOBCMD - 1);
    memset(record.JOBURV, 'u', sizeof record.JOBURV - 1);
    memset(record.JOBUSR, 'x', sizeof record.JOBUSR - 1);
    memset(record.JOBKE2, 'k', sizeof record.JOBKE2 - 1);
    EXPECT_EQ(SQLInsertKvs500Job(&record), 0);
    // A field without its terminator is read no further than its size.
    memset(record.JOBSTS, '9', sizeof record.JOBSTS);
    EXPECT_EQ(SQLTextUpdateKvs500Job(&record), 0);
    // The literal '999' directly followed by a comma shows JOBSTS is three bytes, all copied and
    // nothing more. The built statement is read back from DbSqlText.
    EXPECT_NE(strstr(DbSqlText(), "JOBSTS = '999',"), nullptr);
}

class DialectTexts : public ::testing::Test {
   protected:
    // These cases switch the dialect; MYSQL is set back so later cases start with it.
    void TearDown() override { DbSetSystem("MYSQL"); }
};

// The statement texts of every dialect, one line each, as
// statement_texts.txt holds them.
std::string dialectTexts() {
    TaskRecord record = jobRecord("20240102030405", "DEV:T1#ALLE2", "01");
    kvsCopy(record.JOBURV, "T1#ALLE2");
    kvsCopy(record.JOBCMD, "DEV_MYSQL.EXE");
    kvsCopy(record.JOBNAM, "dev_mysql.exe");
    kvsCopy(record.JOBUSR, "T1#A\\LLE2");
    kvsCopy(record.JOBNUM, "123");
    kvsCopy(record.JOBSDA, "20240102030406");
    record.JOBSTV = -2;
    record.JOBMRT = 5;
    std::string lines;
    // Each dialect builds every statement, one line each as "dialect name |text|", or "(failed)"
    // when the builder returns non-zero. The backslash in JOBUSR and the quote in "it's" show each
    // dialect's quoting.
    for (const char *dialect : {"ORACLE", "MSSQL", "MYSQL"}) {
        DbSetSystem(dialect);
        auto line = [&](const char *name, int result) {
            lines += std::string(dialect) + " " + name + " |" +
                     (result == 0 ? DbSqlText() : "(failed)") + "|\n";
        };
        line("next-startable", SQLTextSelectKvs500JobDEV());
        line("next-startable-after", SQLTextSelectKvs500JobDEV(&record));
        line("open", SQLTextOpenKvs500Job("06"));
        line("update", SQLTextUpdateKvs500Job(&record));
        line("insert", SQLTextInsertKvs500Job(&record));
        line("delete", SQLTextDeleteKvs500Job("1", "it's"));
    }
    return lines;
}

// The file's lines without its comments.
std::string expectedTexts() {
    std::istringstream file(readFile(sourcePath("tests/db/statement_texts.txt")));
    std::string lines, line;
    while (std::getline(file, line))
        if (!line.empty() && line[0] != '#') lines += line + "\n";
    return lines;
}

TEST_F(DialectTexts, StatementTextsOfEveryDialect) {
    EXPECT_EQ(dialectTexts(), expectedTexts());
    // "Oracle" in mixed case is unknown, so both building and running the startable select return
    // -1.
    DbSetSystem("Oracle");
    EXPECT_EQ(SQLTextSelectKvs500JobDEV(), -1);
    TaskRecord record = jobRecord("", "");
    EXPECT_EQ(SQLSelectKvs500JobDEV(&record), -1);
}

TEST(DbQuote, DoublesQuotesAndReportsCuts) {
    char out[8];
    // dbQuote returns 0 when the whole value fit and 1 when it was cut, and the output stays
    // terminated. In 8 bytes, four quotes need eight characters plus NUL, so only three doubled
    // pairs, six characters, are written and never half a pair. "abcdefg" fits exactly, while
    // "abcdefgh" is cut to seven characters.
    EXPECT_EQ(dbQuote(out, sizeof out, "a'b"), 0);
    EXPECT_STREQ(out, "a''b");
    EXPECT_EQ(dbQuote(out, sizeof out, "''''"), 1);  // eight quotes and NUL do not fit
    EXPECT_STREQ(out, "''''''");
    EXPECT_EQ(dbQuote(out, sizeof out, "abcdefg"), 0);
    EXPECT_EQ(dbQuote(out, sizeof out, "abcdefgh"), 1);
    EXPECT_STREQ(out, "abcdefg");
    // dbQuoteN quotes only the first n characters: 2 of "a'bcdef" gives "a''".
    EXPECT_EQ(dbQuoteN(out, sizeof out, "a'bcdef", 2), 0);
    EXPECT_STREQ(out, "a''");
}

TEST_F(DialectTexts, BackslashIsDoubledOnlyWhereItEscapes) {
    char out[16];
    DbSetSystem("MYSQL");
    EXPECT_EQ(dbQuote(out, sizeof out, "a\\'b\\"), 0);
    EXPECT_STREQ(out, "a\\\\''b\\\\");
    DbSetSystem("MSSQL");
    EXPECT_EQ(dbQuote(out, sizeof out, "a\\'b\\"), 0);
    EXPECT_STREQ(out, "a\\''b\\");
}

}  // namespace
