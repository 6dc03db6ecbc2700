/*
 * Provides throw-away directories and the file helpers the tests share. TempDir makes a randomly
 * named directory that only the owner can enter and removes it on destruction unless it had to
 * fall back to an existing one. TempInstallation builds on it by making a working directory and
 * switching the process into it until it is destroyed. sourcePath finds the source tree from the
 * environment or from this file's own compile path.
 */
#include "tests/support/tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

// A fresh directory below the system's temporary directory that only this
// user may enter; the system's directory itself when none can be made.
TempDir::TempDir() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    // Without a system temporary directory, the current directory is the base.
    if (error) base = ".";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; attempt++) {
        // A name that already exists makes create_directory return false, and another random name
        // is tried, up to 100 times.
        fs::path dir = base / ("kvs-test-" + std::to_string(random() % 1000000000u));
        if (fs::create_directory(dir, error)) {
            fs::permissions(dir, fs::perms::owner_all, error);
            path_ = dir.generic_string();
            return;
        }
    }
    path_ = base.generic_string();
    // The fallback directory was not made here, so the destructor must not remove it.
    made_ = false;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (made_) fs::remove_all(path_, ignored);
}

std::string TempDir::makeDir(const std::string &relative) const {
    std::string full = path_ + "/" + relative;
    std::error_code ignored;
    std::filesystem::create_directories(full, ignored);
    // Private, as an IPC directory must be; nothing here is shared with others.
    std::filesystem::permissions(full, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);
    return full;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened makes the stream insertion fail and leaves the result empty.
    out << in.rdbuf();
    return out.str();
}

bool writeFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream's state covers both a failed open and a failed write.
    return static_cast<bool>(out);
}

TempInstallation::TempInstallation(bool withLog) {
    std::error_code error;
    // Saved before the change, so the destructor can return to it.
    saved_ = fs::current_path(error).string();
    if (withLog) dir_.makeDir("korvantis_php/log");
    fs::current_path(dir_.makeDir("work"), error);
    if (error) {  // every later step would write into the wrong place
        fprintf(stderr, "TempInstallation: %s\n", error.message().c_str());
        abort();
    }
}

TempInstallation::~TempInstallation() {
    std::error_code ignored;
    fs::current_path(saved_, ignored);
}

std::string sourcePath(const std::string &relative) {
    std::string root;
    const char *env = std::getenv("KVS_SOURCE_DIR");
    const std::string here = __FILE__;
    const std::string tail = "/tests/support/tempdir.cpp";
    if (env != nullptr && env[0] != '\0') {
        root = env;
    } else if (here.size() > tail.size() &&
               here.compare(here.size() - tail.size(), tail.size(), tail) == 0) {
        root = here.substr(0, here.size() - tail.size());
    } else {
        root = ".";
    }
    return relative.empty() ? root : root + "/" + relative;
}
