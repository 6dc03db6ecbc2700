// The single ODBC connection, its dialects, its diagnostics and the result
// convention of every statement: 0 success, -1 no handle, the native error
// code of a failure (or -1 where it is 0), 100 no more rows.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    DB_SQL_TEXT_SIZE = 1024,
    DB_CONNECT_FIELD_SIZE = 24,  // user, password and data source as passed to the driver
    DB_SYSTEM_SIZE = 11,         // the DB_SYSTEM text of the credentials, NUL included
};

struct DiagRecord {
    char sqlState[256];
    char sqlMsg[1000];
    int32_t sqlCode;
};

// The no-data code of the dialect (100): the end of a cursor's rows.
int DbNoData();
// The statement text last formatted, by a statement or by an SQLText*
// helper (kept until the next one).
const char *DbSqlText();

// The dialect is the DB_SYSTEM text of the credentials, handed over by their
// reader before it connects and kept here (cut to 10 characters, as the
// credentials keep it). The tests below compare it anew each time.
void DbSetSystem(const char *dbSystem);
const char *DbSystem();  // the text last handed over, "" before
int dbIsOracle();
int dbIsMssql();
int dbIsMysql();

// 0 connected; -1 DB_SYSTEM not recognised, no handle, or connect refused.
// The user, password and data source name go to the driver as 24-byte
// copies: a longer value is cut to 23 characters. Any open job or tenant
// cursor is closed first (the driver frees it with the connection).
int DbConnect(const char *user, const char *password, const char *dataSource);
int DbDisconnect();  // always 0; closes open cursors too
int DbReconnect();   // 1 connected again, 0 not; uses the copies of the last DbConnect
// 1 when the connection is gone: none is open, the last failure (DbLastError)
// is one of the connection-failure states or codes of the dialect, or the
// driver finds the connection dead. A statement refused for its own reasons
// (a privilege, a trigger, a key) leaves the connection usable: 0.
int DbConnectionLost();
// The diagnostics of the most recent failure (a DiagRecord kept in
// connection.cpp): filled from record 1 of the handle (an ODBC handle type
// and handle), or emptied.
void DbReadDiag(short handleType, void *handle);
void DbClearDiag();
// The sqlCode of the most recent failure, 0 when none is kept; *sqlState and
// *sqlMsg (each may be nullptr) point at its texts, valid until the next
// failure.
int32_t DbLastError(const char **sqlState, const char **sqlMsg);

// Writes value into out with every single quote doubled (and, in the MYSQL
// dialect, every backslash), for a value placed between single quotes in a
// statement. Returns 1 when cut.
int dbQuote(char *out, size_t size, const char *value);
// The same for at most n bytes of value (a fixed field that may be full).
int dbQuoteN(char *out, size_t size, const char *value, size_t n);
