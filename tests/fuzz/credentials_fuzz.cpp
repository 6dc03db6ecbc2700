// The credentials file reader on arbitrary file contents. The reader works on
// a path, so each input goes into one anonymous temporary file (removed by
// the system when the fuzzer ends, however it ends), which the reader opens
// through /proc/self/fd. The four lookups of the service run on it, plus
// lookups by name and by number; every field must stay terminated within its
// buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/credentials.h"

static FILE *store() {
    static FILE *file = tmpfile();
    if (file == nullptr) abort();
    return file;
}

static const std::string &storePath() {
    static const std::string path = "/proc/self/fd/" + std::to_string(fileno(store()));
    return path;
}

static void writeStore(const uint8_t *data, size_t size) {
    FILE *file = store();
    rewind(file);
    if (size > 0 && fwrite(data, 1, size, file) != size) abort();
    if (fflush(file) != 0 || ftruncate(fileno(file), static_cast<off_t>(size)) != 0) abort();
}

static void checkTerminated(const char *field, size_t size) {
    if (strnlen(field, size) >= size) abort();
}

static void checkRecord(const CredentialRecord *record) {
    checkTerminated(record->name, sizeof record->name);
    checkTerminated(record->key, sizeof record->key);
    checkTerminated(record->value, sizeof record->value);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    writeStore(data, size);
    const char *path = storePath().c_str();
    Credentials credentials;
    loadCredentials(path, &credentials);
    checkTerminated(credentials.login, sizeof credentials.login);
    checkTerminated(credentials.pass, sizeof credentials.pass);
    checkTerminated(credentials.dbSystem, sizeof credentials.dbSystem);
    checkTerminated(credentials.database, sizeof credentials.database);
    CredentialRecord record;
    readCredentialRecord("LOGIN", "NONE", 0, path, &record);
    checkRecord(&record);
    readCredentialRecord("NONE", "NONE", 3, path, &record);
    checkRecord(&record);
    return 0;
}
