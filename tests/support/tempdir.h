// A private temporary directory for one test, removed with everything in it.
#pragma once

#include <string>

class TempDir {
   public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    // Creates path() + "/" + relative (and its parents); returns the full path.
    std::string makeDir(const std::string &relative) const;
    std::string file(const std::string &relative) const { return path_ + "/" + relative; }

   private:
    std::string path_;
    bool made_ = true;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string &path);
// Writes a whole file; true on success.
bool writeFile(const std::string &path, const std::string &content);
// A path in the source tree: $KVS_SOURCE_DIR under ctest, otherwise found
// from the path this file was compiled from. The tree itself for "".
std::string sourcePath(const std::string &relative);

// A throw-away installation for one test: <tmp>/work is the working
// directory while it lives (the earlier one is restored), so the log lands in
// <tmp>/korvantis_php/log as it does beside a real service. Without withLog
// the log directory is not made.
class TempInstallation {
   public:
    explicit TempInstallation(bool withLog = true);
    ~TempInstallation();
    const TempDir &dir() const { return dir_; }
    std::string logDir() const { return dir_.file("korvantis_php/log"); }
    std::string logText() const { return readFile(logDir() + "/kvstgbstr.log"); }

   private:
    TempDir dir_;
    std::string saved_;
};
