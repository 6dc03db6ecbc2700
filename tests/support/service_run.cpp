/*
 * Starts the kvstgbstr service as a child process for end-to-end tests and drives it from outside.
 * ServiceEnv holds the temporary directories and a free port. ServiceProcess spawns the service
 * with a built environment, captures its output in a file, reaps it, and runs kvsctl against it.
 * ServiceRun combines these with the shared database. Its start() writes credentials, exports
 * KVS_IPC_DIR, spawns the service and waits for the listening line; finish() stops it and checks
 * its output. The free helpers slice the service log, pad reply blocks and poll conditions.
 */
#include "tests/support/service_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>

#include "platform/event.h"
#include "platform/handle.h"
#include "tests/support/mariadb.h"
#include "tests/support/tcp_client.h"

extern char **environ;

namespace {

const int POLL_MS = 50;

std::string binDir() {
    const char *dir = getenv("KVS_BIN_DIR");
    return dir != nullptr ? dir : "";
}

// 1 when nothing listens on the port and a listener could bind it now.
bool portFree(uint16_t port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    int on = 1;
    // SO_REUSEADDR lets a port still in TIME_WAIT count as free, matching what a listener with the
    // same option could bind.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

// Below the kernel's ephemeral range, so no outgoing connection takes it
// between this check and the service's bind.
uint16_t pickFreePort() {
    // The seed mixes the process id and the time, so test binaries started together try different
    // ports.
    std::mt19937 random(static_cast<unsigned>(getpid()) * 7919u ^
                        static_cast<unsigned>(time(nullptr)));
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Ports run from 20000 to 31999. After 200 taken ports the result is 0.
        uint16_t port = static_cast<uint16_t>(20000 + random() % 12000);
        if (portFree(port)) return port;
    }
    return 0;
}

// NAME=VALUE entries of the current environment, with overrides applied.
std::vector<std::string> buildEnvironment(const std::vector<std::string> &overrides) {
    std::vector<std::string> result;
    for (char **e = environ; *e != nullptr; ++e) result.emplace_back(*e);
    for (const std::string &entry : overrides) {
        // The name keeps its "=", so an override of PATH= does not match a variable such as
        // PATHEXT=.
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (std::string &have : result)
            if (have.compare(0, name.size(), name) == 0) {
                // Every matching entry is replaced. A name not present is appended after the
                // inherited ones.
                have = entry;
                replaced = true;
            }
        if (!replaced) result.push_back(entry);
    }
    return result;
}

std::vector<char *> pointers(std::vector<std::string> &texts) {
    std::vector<char *> result;
    // The pointers point into texts, which must stay alive and unresized while they are used. The
    // trailing null ends the list, as execve requires.
    for (std::string &t : texts) result.push_back(&t[0]);
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> splitWords(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// Forks and execs; stdout and stderr go to outFd, stdin is /dev/null. The
// child leads its own process group so that its workers can be swept with it.
int spawn(const std::string &program, std::vector<std::string> args, std::vector<std::string> env,
          const std::string &cwd, int outFd) {
    // args is a copy, so the program name is put in front as argv[0] without touching the caller's
    // vector.
    args.insert(args.begin(), program);
    // argv and envp are built before fork, because allocating in the child is not
    // async-signal-safe.
    std::vector<char *> argv = pointers(args);
    std::vector<char *> envp = pointers(env);
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Only async-signal-safe calls from here on.
    setpgid(0, 0);
    // Status 126 marks a working directory that could not be entered, apart from the 127 of a
    // failed execve.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    // The dup2 copies have close-on-exec cleared, so an O_CLOEXEC outFd closes at exec while
    // stdout and stderr stay open.
    dup2(outFd, 1);
    dup2(outFd, 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
}

// Exit status of a reaped child: its code, or 128 + signal.
int statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // For example, SIGKILL gives 137. A child that is stopped or continued gives -1.
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

ServiceEnv::ServiceEnv()
    : work(root.makeDir("work")),
      filesDir(root.makeDir("files")),
      logDir(root.makeDir("korvantis_php/log")),
      ipcDir(root.makeDir("ipc")),
      port(pickFreePort()) {}

std::string ServiceEnv::logPath() const {
    return logDir + "/kvstgbstr.log";
}
std::string ServiceEnv::log() const {
    return readFile(logPath());
}
std::string ServiceEnv::credentialsPath() const {
    return filesDir + "/korvantis.ini";
}

bool ServiceProcess::start(const ServiceEnv &env, const std::vector<std::string> &extraEnv) {
    // A process that was already started (pid_ > 0) is not started again, even after it has
    // exited.
    if (pid_ > 0) return false;
    static int serial = 0;
    // The counter is shared by all ServiceProcess objects, so each start in the binary writes its
    // own output file.
    outputPath_ = env.root.file("service-" + std::to_string(++serial) + ".out");
    workDir_ = env.work;
    const char *path = getenv("PATH");
    std::vector<std::string> overrides = {
        "KVS_IPC_DIR=" + env.ipcDir,
        "KVS_PORT=" + std::to_string(env.port),
        "PATH=" + binDir() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
    };
    // The extra entries come after the defaults, so they can override KVS_IPC_DIR, KVS_PORT or
    // PATH.
    overrides.insert(overrides.end(), extraEnv.begin(), extraEnv.end());
    environment_ = buildEnvironment(overrides);

    int fd = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    pid_ = spawn(binDir() + "/kvstgbstr", {}, environment_, workDir_, fd);
    // The child holds its own copies as stdout and stderr, so the parent's descriptor is no longer
    // needed.
    close(fd);
    // -1 means not yet reaped; running() sets the real status once waitpid returns the child.
    exitStatus_ = -1;
    return pid_ > 0;
}

bool ServiceProcess::waitForOutput(const std::string &text, int timeoutMs) {
    for (int waited = 0;; waited += POLL_MS) {
        // The whole output file is read again on each poll. With timeoutMs 100, the checks happen
        // at 0, 50 and 100 ms.
        if (output().find(text) != std::string::npos) return true;
        if (waited >= timeoutMs) return false;
        usleep(POLL_MS * 1000);
    }
}

std::string ServiceProcess::output() const {
    return readFile(outputPath_);
}

int ServiceProcess::pid() const {
    return pid_;
}

bool ServiceProcess::running() {
    // An exit status already recorded means the child was reaped, and waitpid on it again would
    // fail.
    if (pid_ <= 0 || exitStatus_ >= 0) return false;
    int raw = 0;
    pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == 0) return true;
    // A waitpid error, such as a pid that is not our child, is recorded as status 255 so later
    // calls stop polling.
    exitStatus_ = done == pid_ ? statusOf(raw) : 255;
    return false;
}

int ServiceProcess::runKvsctl(const std::string &args, std::string *out) {
    int fds[2];
    // O_CLOEXEC keeps the read end out of kvsctl. Its write end survives only as the dup2 copies
    // on stdout and stderr.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // Before start() the caller's own environment stands in.
    std::vector<std::string> env = environment_.empty() ? buildEnvironment({}) : environment_;
    pid_t child = spawn(binDir() + "/kvsctl", splitWords(args), env, workDir_, fds[1]);
    // The parent closes its write end, so read sees end of file once kvsctl and anything it left
    // holding the pipe have exited.
    close(fds[1]);
    std::string text;
    char chunk[512];
    ssize_t got;
    // Output is drained before waitpid, so kvsctl never blocks on a full pipe while the parent
    // waits for it.
    while ((got = read(fds[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    close(fds[0]);
    if (out != nullptr) *out = text;
    // When spawn failed, the write end was already closed, so the read loop ended at once and only
    // -1 remains to report.
    if (child <= 0) return -1;
    int raw = 0;
    if (waitpid(child, &raw, 0) != child) return -1;
    return statusOf(raw);
}

bool ServiceProcess::stop(int timeoutMs) {
    if (!running()) return false;
    // Stopping goes through kvsctl, and the result only reports whether the service exited within
    // timeoutMs.
    runKvsctl("stop");
    return waitExit(timeoutMs) >= 0;
}

int ServiceProcess::waitExit(int timeoutMs) {
    for (int waited = 0;; waited += POLL_MS) {
        if (!running()) return exitStatus_;
        if (waited >= timeoutMs) return -1;
        usleep(POLL_MS * 1000);
    }
}

void ServiceProcess::kill9() {
    if (pid_ <= 0) return;
    if (running()) {
        // The negative id signals the whole process group the child leads. The direct kill still
        // reaches the child if no group with that id exists yet.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitExit(10000);
    }
}

ServiceProcess::~ServiceProcess() {
    if (pid_ <= 0) return;
    kill9();
    // Workers the service left behind share its process group.
    kill(-pid_, SIGKILL);
}

static const int START_WAIT_MS = 60000;
static const int REPLY_WAIT_MS = 60000;

bool ServiceRun::start(const std::vector<std::string> &extraEnv) {
    if (!db.writeCredentials(env.credentialsPath())) return false;
    // Set in the test process as well, so code run in the test uses the same IPC directory as the
    // service.
    setenv("KVS_IPC_DIR", env.ipcDir.c_str(), 1);
    return service.start(env, extraEnv) &&
           service.waitForOutput("Server listening on Port", START_WAIT_MS);
}

void ServiceRun::finish() {
    EXPECT_TRUE(service.stop());
    std::string output = service.output();
    EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    EXPECT_EQ(std::string::npos, output.find("runtime error")) << output;
}

std::vector<std::string> ServiceRun::request(const std::string &text, std::string *reply) {
    // The log length before the request marks where the new lines start, so only lines written
    // during this exchange are returned.
    size_t offset = env.log().size();
    *reply = tcpExchange(env.port, text, REPLY_WAIT_MS);
    return logLinesFrom(env.log(), offset);
}

std::string ServiceRun::workerPid(const std::string &ke2) {
    std::string pid =
        db.query("SELECT JOBNUM FROM KVSYSTEM.KVS500JOB WHERE JOBKE2 = '" + ke2 + "'");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    return pid;
}

bool ServiceRun::waitForEvent(const std::string &name) {
    return waitUntil(
        [&] {
            // The event exists once the service has created it. The handle is only opened as a
            // probe and closed again at once.
            PlatHandle event = platEventOpen(name.c_str());
            if (!platHandleIsOpen(event)) return false;
            platCloseHandle(event);
            return true;
        },
        START_WAIT_MS);
}

std::string replyBlock(const std::string &text) {
    std::string block = text;
    // resize pads with NULs up to 512 bytes and also cuts longer text to 512.
    block.resize(512, '\0');
    return block;
}

std::vector<std::string> logLinesFrom(const std::string &log, size_t offset) {
    std::vector<std::string> lines;
    // An offset past the end, for example after the log was truncated, gives no lines instead of
    // an out-of-range error.
    std::istringstream in(log.substr(offset < log.size() ? offset : log.size()));
    std::string line;
    while (std::getline(in, line)) {
        // A line with at least 21 characters, a '-' at index 4 and blanks at 10 and 19 is taken as
        // stamped, and its first 21 characters are dropped.
        bool stamped = line.size() >= 21 && line[4] == '-' && line[10] == ' ' && line[19] == ' ';
        lines.push_back(stamped ? line.substr(21) : line);
    }
    return lines;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (condition()) return true;
        usleep(50 * 1000);
    }
    // One last check after the timeout, so a timeout of 0 still tests the condition once.
    return condition();
}

size_t countOf(const std::string &text, const std::string &part) {
    size_t count = 0;
    // Matches may overlap: "aaa" holds "aa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}
