/*
 * Inspects other processes through /proc/<pid>/stat and /proc/<pid>/fd. Both functions treat a
 * file that cannot be read as a result (ended, or a single unreadable entry) instead of an error.
 */
#include "tests/support/processes.h"

#include <filesystem>

#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

bool processEnded(int pid) {
    // The state follows the command name, which may itself hold ")".
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter sits two characters after the last ")". In "12 (a) b) S 1", close points at
    // the ")" before " S", so state is 'S'.
    size_t close = stat.rfind(')');
    // A missing or unreadable stat file, or one cut short after the name, counts as ended.
    if (stat.empty() || close == std::string::npos || close + 2 >= stat.size()) return true;
    char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

std::vector<std::string> openDescriptors(int pid, bool withStandard) {
    std::vector<std::string> found;
    std::error_code error;
    fs::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
    // increment(error) ends the loop at the first failure instead of throwing.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        std::string fd = entries->path().filename().string();
        if (!withStandard && (fd == "0" || fd == "1" || fd == "2")) continue;
        std::error_code unread;
        // A link that cannot be read gives an empty target, but the descriptor is still listed.
        fs::path target = fs::read_symlink(entries->path(), unread);
        found.push_back(fd + " -> " + target.string());
    }
    // Any listing error replaces everything gathered so far with the single explanatory entry.
    if (error) found.assign(1, "<unreadable: " + error.message() + ">");
    return found;
}
