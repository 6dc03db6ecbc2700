/*
 * Connects the database from the credentials file's values, then wipes the local copy before
 * returning, on success and failure alike.
 */
#include "service/connect.h"

#include <cstdio>
#include <cstring>

#include "config/credentials.h"
#include "db/db.h"

int readCredentials(const char *path) {
    Credentials credentials;
    loadCredentials(path, &credentials);
    DbSetSystem(credentials.dbSystem);
    int result = DbConnect(credentials.login, credentials.pass, credentials.database);
    if (result != 0) {
        printf(
            "Datenbankverbindung fehlgeschlagen, Fehler: %d\nUser: %s\nPwd:  ****** \nDatabase: "
            "%s\nDbSystem: %s \n",
            result, credentials.login, credentials.database, credentials.dbSystem);
        // Standard output is fully buffered in the service, so the failure is flushed to appear at
        // once.
        fflush(stdout);
    }
    memset(&credentials, 0, sizeof credentials);  // the password must not linger on the stack
    return result;
}
