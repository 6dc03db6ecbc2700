// The pipe name and the small steps the pipe cases share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pipe.h"

// Pipe name shared by the cases; the POSIX cases find it in the IPC directory as the file
// p.KVSTGBSTR.
const char NAME[] = "\\\\.\\pipe\\KVSTGBSTR";

// Checks the result code and that a handle is open exactly when that code is PLAT_PIPE_OK; cases
// expecting failure ignore the returned handle.
inline PlatHandle openClient(const char *name, int expected) {
    int result = -1;
    PlatHandle client = platPipeOpen(name, &result);
    EXPECT_EQ(expected, result);
    EXPECT_EQ(expected == PLAT_PIPE_OK, platHandleIsOpen(client) != 0);
    return client;
}

// Reads at most 31 bytes, so the buffer keeps a terminating zero, and returns what arrived.
inline std::string readServer(PlatHandle server, int expected) {
    char buf[32] = {};
    size_t got = 99;
    EXPECT_EQ(expected, platPipeRead(server, buf, sizeof buf - 1, &got));
    return std::string(buf, got);
}

// The whole-length check runs only on success; any other code is passed back for the case to
// compare.
inline int writeText(PlatHandle pipe, const char *text) {
    size_t written = 0;
    int rc = platPipeWrite(pipe, text, strlen(text), &written);
    if (rc == PLAT_PIPE_OK) {
        EXPECT_EQ(strlen(text), written);
    }
    return rc;
}
