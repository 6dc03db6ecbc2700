// Runs the real kvscipher program through the shell, the password on its
// standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/credentials.h"
#include "tests/support/tempdir.h"

namespace {

// status is the exit code read back from the "#rc=" marker. It stays -1 when popen fails or no
// marker arrives.
struct ToolRun {
    int status;
    std::string out;  // standard output and standard error
};

// printf '%s' hands stdinText over without adding a newline and without reading % or backslashes
// in it as format. 2>&1 merges the tool's errors into the output. The echo appends "#rc=" and the
// tool's exit code, because pclose's status is not used. Without KVS_BIN_DIR the case fails but
// the tool is still run from the current directory.
ToolRun kvscipher(const std::string &args, const std::string &stdinText = "") {
    const char *binDir = getenv("KVS_BIN_DIR");
    EXPECT_NE(nullptr, binDir);
    std::string command = "printf '%s' '" + stdinText + "' | '" +
                          std::string(binDir ? binDir : ".") + "/kvscipher' " + args +
                          " 2>&1; echo \"#rc=$?\"";
    ToolRun run{-1, ""};
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.out += buffer;
    pclose(pipe);
    // rfind takes the last marker, so a "#rc=" the tool prints itself stays in out. The erase
    // drops the marker line: "MYSQL\n#rc=0\n" gives out "MYSQL\n" and status 0.
    size_t mark = run.out.rfind("#rc=");
    if (mark != std::string::npos) {
        run.status = atoi(run.out.c_str() + mark + 4);
        run.out.erase(mark);
    }
    return run;
}

class Kvscipher : public ::testing::Test {
   protected:
    TempDir dir;
    // path is initialised from dir, so dir must stay declared before it; the file exists only once
    // a write creates it.
    std::string path = dir.file("korvantis.ini");
    std::string write(const std::string &login, const std::string &dbSystem,
                      const std::string &database) {
        // Every value is put in single quotes so that values with spaces reach the tool as one
        // argument each.
        return "write '" + path + "' --login '" + login + "' --db-system '" + dbSystem +
               "' --database '" + database + "'";
    }
};

TEST_F(Kvscipher, EncryptAndDecrypt) {
    ToolRun run = kvscipher("encrypt MYSQL");
    EXPECT_EQ(0, run.status);
    // The exact text is checked: the same plain text must give this fixed cipher text and one
    // newline, and decrypt must return the plain text.
    EXPECT_EQ("7269659624E4B7BD\n", run.out);
    run = kvscipher("decrypt 7269659624E4B7BD");
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("MYSQL\n", run.out);
}

TEST_F(Kvscipher, WrittenFileReadsBackWithTheServiceReader) {
    // The password carries a semicolon, a space and a CR LF ending. The file must give it back
    // without the line ending and with the semicolon kept inside the value.
    ToolRun run = kvscipher(write("kvs_user", "MYSQL", "KVS_DSN"), "S3cr;et pw\r\n");
    ASSERT_EQ(0, run.status) << run.out;
    // The written file must be readable and writable by its owner alone.
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(path).permissions());
    std::string text = readFile(path);
    EXPECT_EQ(0u, text.find("1;LOGIN;\n1;LOGIN;"));
    EXPECT_EQ('\n', text.back());

    // The service's own reader parses the tool's file, so both sides must agree on the format.
    Credentials credentials;
    loadCredentials(path.c_str(), &credentials);
    EXPECT_STREQ("kvs_user", credentials.login);
    EXPECT_STREQ("S3cr;et pw", credentials.pass);
    EXPECT_STREQ("MYSQL", credentials.dbSystem);
    EXPECT_STREQ("KVS_DSN", credentials.database);

    // check prints the password as asterisks, never its text, while the other values appear in
    // clear.
    run = kvscipher("check '" + path + "'");
    EXPECT_EQ(0, run.status);
    EXPECT_NE(std::string::npos, run.out.find("******"));
    EXPECT_EQ(std::string::npos, run.out.find("S3cr"));
    EXPECT_NE(std::string::npos, run.out.find("KVS_DSN"));
}

TEST_F(Kvscipher, WriteRefusesWhatTheServiceCannotUse) {
    // Status 2 marks a refused write: a lower-case dialect, an unknown dialect, a login, database
    // or password of 24 characters, or empty input. None of them leaves a file behind. 23
    // characters each, and a password without a newline, are accepted.
    EXPECT_EQ(2, kvscipher(write("u", "mysql", "DSN"), "pw\n").status);
    EXPECT_EQ(2, kvscipher(write("u", "DB2", "DSN"), "pw\n").status);
    EXPECT_EQ(2, kvscipher(write(std::string(24, 'u'), "MYSQL", "DSN"), "pw\n").status);
    EXPECT_EQ(2, kvscipher(write("u", "MYSQL", std::string(24, 'd')), "pw\n").status);
    EXPECT_EQ(2, kvscipher(write("u", "MYSQL", "DSN"), std::string(24, 'p') + "\n").status);
    EXPECT_EQ(2, kvscipher(write("u", "MYSQL", "DSN"), "").status);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(0, kvscipher(write(std::string(23, 'u'), "ORACLE", std::string(23, 'd')),
                           std::string(23, 'p'))
                     .status);
}

TEST_F(Kvscipher, CheckReportsEmptyValues) {
    // check exits with 1 for a file whose first line ends right after "LOGIN;", naming the empty
    // PASS. It does the same for a missing file, unlike the usage status 2.
    std::string text = "1;LOGIN;\n1;LOGIN;7269659624E4B7BD\n";
    ASSERT_TRUE(writeFile(path, text));
    ToolRun run = kvscipher("check '" + path + "'");
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.out.find("PASS is empty"));
    EXPECT_EQ(1, kvscipher("check '" + dir.file("missing.ini") + "'").status);
}

TEST_F(Kvscipher, BadArgumentsShowUsage) {
    // The lists are: no command, a missing or extra operand, an unknown command, a missing option,
    // a repeated option and an unknown option.
    for (const char *args :
         {"", "encrypt", "encrypt a b", "rot13 x", "write f --login u --db-system MYSQL",
          "write f --login u --login v --db-system MYSQL --database d",
          "write f --user u --db-system MYSQL --database d"}) {
        ToolRun run = kvscipher(args, "pw\n");
        EXPECT_EQ(2, run.status) << args;
        EXPECT_NE(std::string::npos, run.out.find("usage:")) << args;
    }
}

}  // namespace
