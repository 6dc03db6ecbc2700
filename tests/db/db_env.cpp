/*
 * Shared setup for the database tests. A global environment closes both cursors and the connection
 * once, after the last case. DbTest::SetUp empties both tables before every case and makes sure a
 * working MYSQL connection exists. jobRecord builds a record and insertJobRow writes a row
 * directly through the test server.
 */
#include "tests/db/db_env.h"

#include "common/text.h"
#include "db/db.h"
#include "db/jobs.h"
#include "db/tenants.h"

namespace {

class DbEnvironment : public ::testing::Environment {
   public:
    // Both cursors are closed before the disconnect, so nothing stays open on the connection being
    // dropped.
    void TearDown() override {
        SQLCloseKvs500Job();
        SQLCloseKvs112Mnd();
        DbDisconnect();
    }
};

::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new DbEnvironment);

// The word NULL passes unquoted so the column becomes SQL NULL; any other value is put between
// single quotes.
std::string sqlValue(const std::string &value) {
    return value == "NULL" ? value : "'" + value + "'";
}

}  // namespace

void DbTest::SetUp() {
    ASSERT_TRUE(testDb().exec("DELETE FROM KVSYSTEM.KVS500JOB; DELETE FROM KvSystem.Kvs112Mnd;"));
    // Reconnects when a case left another dialect or DbNoData is not 100. Otherwise it closes any
    // cursor a case left open and deletes a key that never exists as a probe. It reconnects only
    // if that probe does not return 0.
    if (std::string(DbSystem()) != "MYSQL" || DbNoData() != 100) {
        ASSERT_EQ(testDb().connect("MYSQL"), 0);
    } else {
        // Cheap check that the connection still works; reconnect when not.
        SQLCloseKvs500Job();
        if (SQLDeleteKvs500Job("-", "-") != 0) {
            ASSERT_EQ(testDb().connect("MYSQL"), 0);
        }
    }
}

TaskRecord jobRecord(const char *da1, const char *ke2, const char *sts) {
    // Zeroed by hand: this binary links the database layer without tasks/.
    TaskRecord record = TaskRecord();
    kvsCopy(record.JOBDA1, da1);
    kvsCopy(record.JOBKE2, ke2);
    kvsCopy(record.JOBSTS, sts);
    kvsCopy(record.JOBRTY, "06");
    return record;
}

void insertJobRow(const std::string &da1, const std::string &ke2, const std::string &sts, int stv,
                  const std::string &type) {
    // JOBUSR is set to "S#" followed by the key, and JOBMRT to 0.
    ASSERT_TRUE(testDb().exec(
        "INSERT INTO KVSYSTEM.KVS500JOB (JOBDA1, JOBKE2, JOBRTY, JOBSTS, JOBUSR, JOBMRT, JOBSTV) "
        "VALUES ('" +
        da1 + "', '" + ke2 + "', '" + type + "', " + sqlValue(sts) + ", 'S#" + ke2 + "', 0, " +
        std::to_string(stv) + ")"));
}
