/*
 * Turns the worker's command line and inherited environment into a WorkerOptions. parseWorkerArgs
 * must run first: it zeroes the whole struct, then fills the settings path, the key and the pipe
 * path built from that key. readWorkerEnvironment then compares KVS_WORKER_ONLY with that key
 * before setting the test fields. isParameterNumber judges each received piece of bytes.
 */
#include "worker/options.h"

#include <cstdlib>
#include <cstring>

#include "common/text.h"

static const char USER_PREFIX[] = "USER:";

int parseWorkerArgs(int argc, char **argv, WorkerOptions *options, char *error, size_t size) {
    // Zeroing first leaves every test field off and every string empty, including when a later
    // check fails.
    memset(options, 0, sizeof *options);
    if (argc != 3) {
        kvsFormat(error, size, "expected 2 arguments, got %d", argc - 1);
        return 0;
    }
    const char *user = argv[2];
    // sizeof counts the terminator, so this is 5.
    size_t prefixLength = sizeof USER_PREFIX - 1;
    if (strncmp(user, USER_PREFIX, prefixLength) != 0) {
        kvsFormat(error, size, "second argument \"%s\" does not begin with USER:", user);
        return 0;
    }
    const char *key = user + prefixLength;
    if (key[0] == '\0') {
        kvsCopy(error, size, "empty worker key after USER:");
        return 0;
    }
    if (strlen(key) > WORKER_MAX_KEY) {
        kvsFormat(error, size, "worker key longer than %d characters", WORKER_MAX_KEY);
        return 0;
    }
    // A nonzero return from kvsCopy is taken to mean the path was cut.
    if (kvsCopy(options->settingsPath, argv[1])) {
        kvsCopy(error, size, "settings path too long");
        return 0;
    }
    kvsCopy(options->key, key);
    // The key "A1" gives the path \\.\pipe\A1.
    kvsFormat(options->pipePath, sizeof options->pipePath, "\\\\.\\pipe\\%s", key);
    return 1;
}

// A missing, empty, non-numeric or negative value counts as 0.
static uint32_t readCount(const char *name) {
    const char *value = getenv(name);
    if (value == nullptr) return 0;
    char *end = nullptr;
    long number = strtol(value, &end, 10);
    if (end == value || *end != '\0' || number < 0) return 0;
    // "5000" gives 5000, "-1" and "12x" give 0, and anything above 3600000 is capped there.
    return number > 3600000 ? 3600000u : static_cast<uint32_t>(number);
}

static int readFlag(const char *name) {
    const char *value = getenv(name);
    // Only the exact text "1" turns a behaviour on.
    return value != nullptr && strcmp(value, "1") == 0;
}

void readWorkerEnvironment(WorkerOptions *options) {
    const char *only = getenv("KVS_WORKER_ONLY");
    // An empty KVS_WORKER_ONLY applies to every worker; naming another key leaves all test fields
    // at their zeroed values.
    if (only != nullptr && only[0] != '\0' && strcmp(only, options->key) != 0) return;
    options->pauseMs = readCount("KVS_WORKER_PAUSE_MS");
    options->crashAfter = static_cast<int32_t>(readCount("KVS_WORKER_CRASH_AFTER"));
    options->noEvent = readFlag("KVS_WORKER_NO_EVENT");
    options->noSignal = readFlag("KVS_WORKER_NO_SIGNAL");
    options->outlive = readFlag("KVS_WORKER_OUTLIVE");
}

// Only the length bytes are read, so no terminator is needed: "-42" passes, while "-" alone or 12
// bytes fail.
int isParameterNumber(const char *text, size_t length) {
    if (length == 0 || length > WORKER_MAX_DIGITS) return 0;
    size_t first = text[0] == '-' ? 1 : 0;
    if (first == length) return 0;
    for (size_t i = first; i < length; i++) {
        if (text[i] < '0' || text[i] > '9') return 0;
    }
    return 1;
}
