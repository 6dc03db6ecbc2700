// The one ODBC environment and connection of the process, the dialect test,
// the diagnostics of the last failure, and the reconnect after a lost
// connection.
#include <cstdio>
#include <cstring>

#include "db/jobs.h"
#include "db/statement.h"
#include "db/tenants.h"
#include "log/log.h"

namespace {

DiagRecord g_diagRecord;  // diagnostics of the most recent failure
int g_dbNoData = SQL_NO_DATA;
SQLHDBC g_dbConnection = SQL_NULL_HDBC;

SQLHENV g_dbEnvironment = SQL_NULL_HENV;
int g_dbConnected = 0;  // SQLConnect succeeded on g_dbConnection

// The operation's own copies of what it passes to the driver.
struct ConnectFields {
    char user[DB_CONNECT_FIELD_SIZE];
    char password[DB_CONNECT_FIELD_SIZE];
    char dataSource[DB_CONNECT_FIELD_SIZE];
};
ConnectFields g_connectFields;
char g_dbSystem[DB_SYSTEM_SIZE];

SQLPOINTER integerAttribute(SQLULEN value) {
    return reinterpret_cast<SQLPOINTER>(value);
}

// Frees the connection and then the environment, ignoring every answer.
// The driver manager frees open statements with the connection, so the
// cursors are closed first and do not keep stale handles.
void releaseConnection() {
    g_dbConnected = 0;
    SQLCloseKvs500Job();
    SQLCloseKvs112Mnd();
    if (g_dbConnection != SQL_NULL_HDBC) {
        SQLDisconnect(g_dbConnection);
        SQLFreeHandle(SQL_HANDLE_DBC, g_dbConnection);
        g_dbConnection = SQL_NULL_HDBC;
    }
    if (g_dbEnvironment != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, g_dbEnvironment);
        g_dbEnvironment = SQL_NULL_HENV;
    }
}

int dialectKnown() {
    return dbIsOracle() || dbIsMssql() || dbIsMysql();
}

// The reason of the last failed connect, while connects keep failing: a
// database that stays down is named once per distinct reason, not at every
// attempt.
struct ConnectFailure {
    int failing;
    int repeated;  // the last connect failed for the reason already named
    int32_t sqlCode;
    char sqlState[6];
};
ConnectFailure g_connectFailure;

// Notes the failure now in g_diagRecord as the one named; repeated when it
// was that one already.
void noteConnectFailure() {
    g_connectFailure.repeated = g_connectFailure.failing &&
                                g_connectFailure.sqlCode == g_diagRecord.sqlCode &&
                                std::strcmp(g_connectFailure.sqlState, g_diagRecord.sqlState) == 0;
    g_connectFailure.failing = 1;
    g_connectFailure.sqlCode = g_diagRecord.sqlCode;
    kvsCopy(g_connectFailure.sqlState, g_diagRecord.sqlState);
}

void reportConnectError() {
    DbReadDiag(SQL_HANDLE_DBC, g_dbConnection);
    noteConnectFailure();
    if (g_connectFailure.repeated) return;
    std::printf("Connect Error: SQLCode: %ld sqlState: %s Msg: %s\n",
                static_cast<long>(g_diagRecord.sqlCode), g_diagRecord.sqlState,
                g_diagRecord.sqlMsg);
    std::fflush(stdout);
}

}  // namespace

void DbSetSystem(const char *dbSystem) {
    kvsCopy(g_dbSystem, dbSystem != nullptr ? dbSystem : "");
}
const char *DbSystem() {
    return g_dbSystem;
}

int dbIsOracle() {
    return std::strcmp(g_dbSystem, "ORACLE") == 0;
}
int dbIsMssql() {
    return std::strcmp(g_dbSystem, "MSSQL") == 0;
}
int dbIsMysql() {
    return std::strcmp(g_dbSystem, "MYSQL") == 0;
}

int DbConnect(const char *user, const char *password, const char *dataSource) {
    // A connect that fails before it reaches the database brings no new reason.
    g_connectFailure.repeated = g_connectFailure.failing;
    if (!dialectKnown()) {
        std::printf("DBSystem: %s\n", g_dbSystem);
        std::fflush(stdout);
        return -1;
    }
    g_dbNoData = SQL_NO_DATA;
    releaseConnection();
    kvsCopy(g_connectFields.user, user != nullptr ? user : "");
    kvsCopy(g_connectFields.password, password != nullptr ? password : "");
    kvsCopy(g_connectFields.dataSource, dataSource != nullptr ? dataSource : "");

    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_dbEnvironment) == SQL_ERROR) {
        g_dbEnvironment = SQL_NULL_HENV;
        return -1;
    }
    SQLSetEnvAttr(g_dbEnvironment, SQL_ATTR_ODBC_VERSION, integerAttribute(SQL_OV_ODBC3),
                  SQL_IS_INTEGER);
    if (SQLAllocHandle(SQL_HANDLE_DBC, g_dbEnvironment, &g_dbConnection) == SQL_ERROR) {
        g_dbConnection = SQL_NULL_HDBC;
        return -1;
    }
    SQLRETURN rc =
        SQLConnect(g_dbConnection, reinterpret_cast<SQLCHAR *>(g_connectFields.dataSource), SQL_NTS,
                   reinterpret_cast<SQLCHAR *>(g_connectFields.user), SQL_NTS,
                   reinterpret_cast<SQLCHAR *>(g_connectFields.password), SQL_NTS);
    if (rc != SQL_ERROR) {
        g_dbConnected = 1;
        g_connectFailure.failing = 0;
        return 0;
    }
    reportConnectError();
    return -1;
}

int DbDisconnect() {
    releaseConnection();
    return 0;
}

int DbReconnect() {
    DbDisconnect();
    // DbConnect overwrites its fields from the arguments, so they go by value.
    ConnectFields last = g_connectFields;
    int rc = DbConnect(last.user, last.password, last.dataSource);
    std::memset(&last, 0, sizeof last);  // the password must not linger on the stack
    if (rc != 0) {
        // Attempts that fail for the reason already named write nothing more.
        if (g_connectFailure.repeated) return 0;
        writeLogf("- Datenbankverbindung reconnect!!!\n");
        writeLogf("- Datenbankverbindung herstellen fehlgeschlagen! RC: %d\n", rc);
        return 0;
    }
    writeLogf("- Datenbankverbindung reconnect!!!\n");
    writeLogf("- Datenbankverbindung herstellen erfolgreich!\n");
    return 1;
}

namespace {

// Native codes that mean the connection has gone, per dialect: the server
// gone away or lost during a query (also after the driver's read time-out),
// no connection to be made, the session killed or timed out by the server.
const int32_t kMysqlLost[] = {1053, 1927, 2002, 2003, 2006, 2013, 2055, 4031};
const int32_t kOracleLost[] = {28, 1012, 2396, 3113, 3114, 3135, 12170, 12541, 12560, 12571};
const int32_t kMssqlLost[] = {-2, 53, 233, 10053, 10054, 10060};

template <size_t N>
int listed(const int32_t (&codes)[N], int32_t code) {
    for (int32_t listedCode : codes)
        if (listedCode == code) return 1;
    return 0;
}

int lostCode(int32_t code) {
    if (dbIsMysql()) return listed(kMysqlLost, code);
    if (dbIsOracle()) return listed(kOracleLost, code);
    if (dbIsMssql()) return listed(kMssqlLost, code);
    return 0;
}

// The driver's own check of the connection; one it cannot answer is no proof.
int connectionDead() {
    SQLUINTEGER dead = SQL_CD_FALSE;
    SQLRETURN rc = SQLGetConnectAttr(g_dbConnection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && dead == SQL_CD_TRUE;
}

}  // namespace

int DbConnectionLost() {
    if (!g_dbConnected) return 1;
    // Class 08 is the connection exception class of every driver.
    if (std::strncmp(g_diagRecord.sqlState, "08", 2) == 0) return 1;
    if (lostCode(g_diagRecord.sqlCode)) return 1;
    return connectionDead();
}

void DbReadDiag(short handleType, void *handle) {
    std::memset(&g_diagRecord, 0, sizeof g_diagRecord);
    SQLINTEGER nativeCode = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(handleType, handle, 1, reinterpret_cast<SQLCHAR *>(g_diagRecord.sqlState),
                  &nativeCode, reinterpret_cast<SQLCHAR *>(g_diagRecord.sqlMsg),
                  static_cast<SQLSMALLINT>(sizeof g_diagRecord.sqlMsg), &length);
    g_diagRecord.sqlCode = nativeCode;
    // Drivers differ in how they cut a long message; the record stays a text.
    g_diagRecord.sqlState[sizeof g_diagRecord.sqlState - 1] = '\0';
    g_diagRecord.sqlMsg[sizeof g_diagRecord.sqlMsg - 1] = '\0';
}

int DbNoData() {
    return g_dbNoData;
}

SQLHDBC dbConnectionHandle() {
    return g_dbConnection;
}

void DbClearDiag() {
    std::memset(&g_diagRecord, 0, sizeof g_diagRecord);
}

int32_t DbLastError(const char **sqlState, const char **sqlMsg) {
    if (sqlState != nullptr) *sqlState = g_diagRecord.sqlState;
    if (sqlMsg != nullptr) *sqlMsg = g_diagRecord.sqlMsg;
    return g_diagRecord.sqlCode;
}
