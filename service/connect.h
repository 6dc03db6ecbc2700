// The service's database connection, made with the values of the
// credentials file.
#pragma once

// Reads the credentials file at path, hands DB_SYSTEM to the database layer
// (the connection chooses its dialect by it) and connects. 0 when connected,
// otherwise DbConnect's non-zero result; the failure is printed on standard
// output with the password as six asterisks. The values stay with the
// database layer for its reconnects; no copy is kept here.
int readCredentials(const char *path);
