// The service under faults, with real processes throughout: a private
// MariaDB, the service program and its substitute workers, TCP clients.
//
// The cases share one installation and run in the order written here, each
// on the state the one before left: service starts are few on purpose (every
// normal stop costs the five-second shutdown pause). Tenants: FAA with normal
// workers, FCR whose partition worker FCR#ALLE crashes on every number.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"
#include "tests/faults/probe.h"
#include "tests/support/mariadb.h"
#include "tests/support/processes.h"
#include "tests/support/service_run.h"
#include "tests/support/tcp_client.h"

namespace {

const int START_WAIT_MS = 60000;
const int END_WAIT_MS = 20000;
const char CRASH_KEY[] = "FCR#ALLE";
const long RSS_MARGIN_KB = 512;  // allocator and stdio noise, not a leak per client

std::string request(const std::string &schema, const std::string &user, int number);
int sendOnceListening(const std::string &text);
ServiceEnv *g_env = nullptr;
ServiceProcess *g_service = nullptr;    // the first run, with the crashing worker
ServiceProcess *g_restarted = nullptr;  // the run after the first one was killed
int g_number = 1000;                    // parameter numbers, unique per request

class FaultEnvironment : public ::testing::Environment {
   public:
    void SetUp() override {
        ASSERT_TRUE(testDb().addTenant("FAA", 10));
        ASSERT_TRUE(testDb().addTenant("FCR", 10));
        g_env = new ServiceEnv();
        ASSERT_TRUE(testDb().writeCredentials(g_env->credentialsPath()));
        // The test looks into the same namespace of events as the service.
        ASSERT_EQ(setenv("KVS_IPC_DIR", g_env->ipcDir.c_str(), 1), 0);
        g_service = new ServiceProcess();
        // Under AddressSanitizer freed blocks wait in a quarantine, which
        // would show as growth in the memory check; elsewhere it is ignored.
        const char *asan = getenv("ASAN_OPTIONS");
        std::string asanOptions =
            std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":quarantine_size_mb=0";
        ASSERT_TRUE(
            g_service->start(*g_env, {"KVS_WORKER_CRASH_AFTER=1",
                                      std::string("KVS_WORKER_ONLY=") + CRASH_KEY, asanOptions}));
        // Requests queued while the workers are being started are all
        // answered, the one for the worker started last too.
        std::vector<int> queued;
        for (const char *user : {"ALLE", "KORR"})
            for (const char *schema : {"FAA", "FCR"}) {
                if (std::string(schema) + "#" + user == CRASH_KEY) continue;
                queued.push_back(sendOnceListening(request(schema, user, 4700 + queued.size())));
            }
        ASSERT_TRUE(g_service->waitForOutput("Server listening", START_WAIT_MS))
            << g_service->output();
        for (size_t i = 0; i < queued.size(); i++) {
            ASSERT_GE(queued[i], 0);
            EXPECT_EQ(tcpReadToEnd(queued[i], START_WAIT_MS),
                      replyBlock("OK:" + std::to_string(4700 + i) + " END"))
                << "queued request " << i;
            close(queued[i]);
        }
    }
    void TearDown() override {
        if (g_restarted != nullptr) g_restarted->stop();
        delete g_restarted;
        delete g_service;  // killed by now, or swept with its process group
        delete g_env;
    }
};

// Connects as soon as the listener takes connections, which is before the
// workers are started, and sends the request; the socket, or -1.
int sendOnceListening(const std::string &text) {
    for (int waited = 0; waited < START_WAIT_MS; waited++) {
        int s = tcpConnectLoopback(g_env->port);
        if (s >= 0) {
            if (send(s, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) return s;
            close(s);
            return -1;
        }
        usleep(1000);
    }
    return -1;
}

const ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new FaultEnvironment);

std::string request(const std::string &schema, const std::string &user, int number) {
    return "SCHEMA:" + schema + " USER:" + user + " PARM:" + std::to_string(number) + " END";
}

// Sends a fresh number to schema#user; true when it came back answered.
bool answered(const std::string &schema, const std::string &user) {
    int number = ++g_number;
    return converse(g_env->port, request(schema, user, number)) ==
           replyBlock("OK:" + std::to_string(number) + " END");
}

struct JobRow {
    std::string status;
    int attempts = -1;
    int pid = 0;
};

JobRow jobRow(const std::string &key) {
    std::string sql =
        "SELECT JOBSTS, JOBSTV, COALESCE(NULLIF(JOBNUM, ''), '0') FROM KVSYSTEM.KVS500JOB "
        "WHERE JOBUSR = '" +
        key + "'";
    std::istringstream in(testDb().query(sql));
    JobRow row;
    in >> row.status >> row.attempts >> row.pid;
    return row;
}

// The live worker with this key below the service, 0 when there is none.
int workerOf(const ServiceProcess &service, const std::string &key) {
    std::vector<int> pids = childProcesses(service.pid(), key);
    return pids.size() == 1 ? pids[0] : 0;
}

// A started worker is reachable once it has created its event (its pipe
// follows at once); a request sent before that fails at the event.
bool workerReady(const std::string &key) {
    return waitUntil(
        [&key] {
            PlatHandle event = platEventOpen(key.c_str());
            if (!platHandleIsOpen(event)) return false;
            platCloseHandle(event);
            return true;
        },
        START_WAIT_MS);
}

// A worker that has just been started again is reached by the request sent
// at once: the service gives it the time to create its pipe and its event.
bool restartedWorkerAnswers(const std::string &schema, const std::string &user) {
    return answered(schema, user);
}

void killWorker(int pid) {
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitUntil([pid] { return processEnded(pid); }, END_WAIT_MS));
}

// Garbage of the kinds a port on a network meets, in turn.
std::string garbage(int i, std::mt19937 &random) {
    switch (i % 6) {
        case 0: {
            // Ten bytes at least: fewer keep the receive waiting for its limit.
            std::string bytes(10 + random() % 503, '\0');
            for (char &c : bytes) c = static_cast<char>(random());
            return bytes;
        }
        case 1:  // 600 bytes: more than one receive takes
            return "SCHEMA:FAA USER:ALLE PARM:" + std::string(570, '7') + " END";
        case 2:
            return "SCHEMA:FAA USER:ALLE PARM:12";  // no " END"
        case 3: {
            static const char withNul[] = "SCHEMA:FAA\0 USER:ALLE PARM:5 END\0\0\0";
            return std::string(withNul, sizeof withNul - 1);
        }
        case 4:
            return "";  // connect and close at once, see below
        default:
            return "schema:FAA user:ALLE parm:1 end";
    }
}

// One client of the garbage run; true when it got no reply.
bool sendGarbage(int i, std::mt19937 &random) {
    std::string bytes = garbage(i, random);
    if (bytes.empty()) return connectAndClose(g_env->port);
    std::string reply = converse(g_env->port, bytes);
    return reply.empty() || reply == "<not sent>";  // a reset may meet the overlong one
}

// The open descriptors of a process, each as "number -> target".
// The service's descriptors once it is back waiting for a client: a client
// sees its connection closed while the service may still be finishing that
// request, so a listing counts only when two taken 50 ms apart agree.
std::vector<std::string> idleDescriptors(int pid) {
    std::vector<std::string> last = openDescriptors(pid);
    for (int tries = 0; tries < 100; tries++) {
        usleep(50 * 1000);
        std::vector<std::string> now = openDescriptors(pid);
        if (now == last) break;
        last = now;
    }
    return last;
}

std::string listing(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += "\n  " + line;
    return text;
}

// The lowest descriptor number that the process does not use: the next one
// it opens gets this number.
int lowestFreeDescriptor(const std::vector<std::string> &descriptors) {
    std::vector<bool> used(descriptors.size() + 1, false);
    for (const std::string &line : descriptors) {
        size_t number = static_cast<size_t>(atoi(line.c_str()));
        if (number < used.size()) used[number] = true;
    }
    int lowest = 0;
    while (used[lowest]) lowest++;
    return lowest;
}

class Faults : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_NE(g_service, nullptr);
        if (g_restarted == nullptr) {
            ASSERT_TRUE(g_service->running()) << g_service->output();
        }
    }
};

TEST_F(Faults, GarbageFromThousandClientsLeavesTheServiceServingAndItsMemoryFlat) {
    ASSERT_TRUE(answered("FAA", "ALLE"));
    std::mt19937 random(4711);
    // A first round of the same size lets buffers, caches and (under
    // AddressSanitizer) the allocator's regions reach their working size;
    // only the second round must leave the memory flat.
    for (int i = 0; i < 1000; i++) ASSERT_TRUE(sendGarbage(i, random)) << "warm-up client " << i;
    long before = residentKb(g_service->pid());
    ASSERT_GT(before, 0);
    std::vector<std::string> descriptorsBefore = idleDescriptors(g_service->pid());

    for (int i = 0; i < 1000; i++) ASSERT_TRUE(sendGarbage(i, random)) << "client " << i;
    // Each silent client costs the receive limit of two seconds: a few only.
    for (int i = 0; i < 3; i++) EXPECT_TRUE(connectAndStaySilent(g_env->port));

    EXPECT_TRUE(answered("FAA", "ALLE"));
    EXPECT_TRUE(g_service->running());
    EXPECT_LE(residentKb(g_service->pid()), before + RSS_MARGIN_KB) << "before: " << before;
    // Every client's socket was closed again, on every path of the garbage.
    std::vector<std::string> descriptorsAfter = idleDescriptors(g_service->pid());
    EXPECT_EQ(descriptorsAfter.size(), descriptorsBefore.size())
        << "before:" << listing(descriptorsBefore) << "\nafter:" << listing(descriptorsAfter);
    EXPECT_NE(g_env->log().find("Parameter k\xF6nnen nicht verarbeitet werden!\n"),
              std::string::npos);
}

// The service's own descriptor limit is lowered to its lowest free
// descriptor, so that every new one fails: the accepts fail while the
// listener stays readable. The client waits in the listen queue and is
// answered once the limit is back; the failure is logged once.
TEST_F(Faults, OutOfDescriptorsTheServiceWaitsAndAnswersAgain) {
    ASSERT_TRUE(answered("FAA", "ALLE"));
    int pid = g_service->pid();
    struct rlimit normal;
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &normal), 0);
    struct rlimit lowered = normal;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFreeDescriptor(idleDescriptors(pid)));
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0);

    int number = ++g_number;
    int client = sendOnceListening(request("FAA", "ALLE", number));
    ASSERT_GE(client, 0);
    const std::string failed = "Clientverbindung konnte nicht angenommen werden! Fehler: 10024\n";
    ASSERT_TRUE(waitUntil([&] { return countOf(g_env->log(), failed) == 1; }, END_WAIT_MS));
    // Further failed accepts, each followed by the service's pause, the
    // only place where it then blocks.
    const char SWITCHES[] = "voluntary_ctxt_switches:";
    long switches = statusValue(pid, SWITCHES);
    ASSERT_TRUE(waitUntil([&] { return statusValue(pid, SWITCHES) >= switches + 3; }, END_WAIT_MS));
    EXPECT_TRUE(g_service->running());

    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &normal, nullptr), 0);
    EXPECT_EQ(tcpReadToEnd(client, START_WAIT_MS),
              replyBlock("OK:" + std::to_string(number) + " END"));
    close(client);
    std::string log = g_env->log();
    EXPECT_EQ(countOf(log, failed), 1u);
    EXPECT_EQ(countOf(log, "Clientverbindungen werden wieder angenommen!\n"), 1u);
}

TEST_F(Faults, LogDirectoryRemovedAndCreatedAgainLoggingResumes) {
    std::error_code error;
    std::filesystem::remove_all(g_env->logDir, error);
    ASSERT_FALSE(error);
    int unlogged = g_number + 1;
    EXPECT_TRUE(answered("FAA", "ALLE"));  // no log, the service goes on
    EXPECT_TRUE(g_service->running());

    ASSERT_TRUE(std::filesystem::create_directories(g_env->logDir, error));
    int logged = g_number + 1;
    EXPECT_TRUE(answered("FAA", "ALLE"));
    std::string log = g_env->log();
    EXPECT_NE(log.find("Read Kvs001Prm: PrmKey: " + std::to_string(logged) + " User: FAA#ALLE!\n"),
              std::string::npos);
    EXPECT_EQ(log.find("PrmKey: " + std::to_string(unlogged) + " "), std::string::npos);
}

TEST_F(Faults, CrashingWorkerIsRestartedUntilItsAttemptsAreExhausted) {
    size_t startsBefore = countOf(g_env->log(), "USER:" + std::string(CRASH_KEY) + "\n");
    ASSERT_EQ(jobRow(CRASH_KEY).attempts, 1);
    // Attempts 1 to 11: each number ends the worker, the failed hand-off's
    // check finds it gone, marks the row and starts the next one, until the
    // eleventh worker's end leaves the task down.
    for (int attempt = 1; attempt <= 11; attempt++) {
        ASSERT_TRUE(workerReady(CRASH_KEY)) << "attempt " << attempt;
        EXPECT_TRUE(converse(g_env->port, request("FCR", "ALLE", ++g_number)).empty());
        JobRow row = jobRow(CRASH_KEY);
        EXPECT_EQ(row.attempts, attempt < 11 ? attempt + 1 : 11) << "attempt " << attempt;
        EXPECT_EQ(row.status, attempt < 11 ? "01" : "98") << "attempt " << attempt;
        EXPECT_TRUE(answered("FAA", "ALLE")) << "other keys are served meanwhile";
    }
    // Down for good: no event to open, and a further request starts nothing.
    EXPECT_FALSE(platHandleIsOpen(platEventOpen(CRASH_KEY)));
    EXPECT_TRUE(converse(g_env->port, request("FCR", "ALLE", ++g_number)).empty());
    JobRow row = jobRow(CRASH_KEY);
    EXPECT_EQ(row.status, "98");
    EXPECT_EQ(row.attempts, 11);
    EXPECT_EQ(workerOf(*g_service, CRASH_KEY), 0);

    std::string log = g_env->log();
    // One start at start-up before this case, ten restarts in it.
    EXPECT_EQ(countOf(log, "USER:" + std::string(CRASH_KEY) + "\n") - startsBefore, 10u);
    EXPECT_EQ(countOf(log, "Info checkTask: Taskname: dev_mysql.exe Prozessname: unknown\n"), 11u);
    // The refusal is named once, however often the key is asked for.
    EXPECT_EQ(countOf(log, "Keine weiteren Startversuche f\xFCr FCR#ALLE (JobStv: 11)!\n"), 1u);
    std::string status;
    EXPECT_EQ(g_service->runKvsctl("status", &status), 0);
    EXPECT_NE(status.find("98 ended, not restarted"), std::string::npos) << status;
    EXPECT_TRUE(answered("FCR", "KORR"));
}

// Every "01" row names the live worker of its key.
bool rowsNameLiveWorkers() {
    for (const char *key : {"FAA#ALLE", "FAA#KORR", "FCR#ALLE", "FCR#KORR"}) {
        JobRow row = jobRow(key);
        if (row.status == "01" && (row.pid == 0 || row.pid != workerOf(*g_service, key)))
            return false;
    }
    return true;
}

TEST_F(Faults, DatabaseOutageServiceGoesOnAndItsRowsConvergeAfterwards) {
    ASSERT_EQ(jobRow("FAA#KORR").attempts, 1);
    ASSERT_EQ(jobRow("FCR#KORR").attempts, 1);
    // The service now holds a connection to these workers' pipes.
    ASSERT_TRUE(answered("FAA", "KORR"));
    ASSERT_TRUE(answered("FCR", "KORR"));
    ASSERT_TRUE(testDb().stopServer());
    EXPECT_TRUE(answered("FAA", "ALLE"));

    // Workers end while the database is down: the check marks each gone and
    // starts a new one, which takes the request; both row updates fail, the
    // second one (88) makes the service reconnect, which fails too.
    killWorker(workerOf(*g_service, "FAA#KORR"));
    EXPECT_TRUE(answered("FAA", "KORR"));
    EXPECT_TRUE(g_service->running());
    std::string log = g_env->log();
    EXPECT_NE(log.find("Update Kvs500Job Fkt. checkTask: dev_mysql.exe Fehler RC:"),
              std::string::npos);
    EXPECT_NE(log.find("Fehler Update Kvs500Job RC:"), std::string::npos);
    EXPECT_NE(log.find("- Datenbankverbindung herstellen fehlgeschlagen! RC:"), std::string::npos);
    EXPECT_TRUE(restartedWorkerAnswers("FAA", "KORR")) << "the worker started without its row";
    killWorker(workerOf(*g_service, "FCR#KORR"));
    EXPECT_TRUE(answered("FCR", "KORR"));
    EXPECT_TRUE(restartedWorkerAnswers("FCR", "KORR"));

    // Back up: with no request and no further failure the service writes
    // the rows it could not write, the newest state of each.
    ASSERT_TRUE(testDb().startServer());
    int64_t back = platMonotonicMs();
    EXPECT_TRUE(waitUntil(rowsNameLiveWorkers, 15000));
    RecordProperty("rows_converged_ms", std::to_string(platMonotonicMs() - back));
    log = g_env->log();
    EXPECT_NE(log.find("- Datenbankverbindung herstellen erfolgreich!\n"), std::string::npos);
    EXPECT_NE(log.find("Update Kvs500Job nachgeholt: FAA#KORR JobSts: 01 JobNum: " +
                       std::to_string(workerOf(*g_service, "FAA#KORR")) + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(jobRow("FAA#KORR").attempts, 2);
    EXPECT_EQ(jobRow("FCR#KORR").attempts, 2);

    // The connection serves again: a further restart is written at once.
    killWorker(workerOf(*g_service, "FAA#KORR"));
    EXPECT_TRUE(answered("FAA", "KORR"));
    EXPECT_TRUE(restartedWorkerAnswers("FAA", "KORR"));
    JobRow row = jobRow("FAA#KORR");
    EXPECT_EQ(row.status, "01");
    EXPECT_EQ(row.attempts, 3);  // the first start and two restarts
    EXPECT_EQ(row.pid, workerOf(*g_service, "FAA#KORR"));
}

TEST_F(Faults, KilledServiceLeavesNothingThatBlocksTheNextOne) {
    std::vector<int> oldWorkers = childProcesses(g_service->pid());
    ASSERT_GE(oldWorkers.size(), 3u);  // FAA#ALLE, FAA#KORR, FCR#KORR
    ASSERT_EQ(kill(g_service->pid(), SIGKILL), 0);
    ASSERT_GE(g_service->waitExit(END_WAIT_MS), 0);
    // The workers end with the service that started them.
    for (int pid : oldWorkers)
        EXPECT_TRUE(waitUntil([pid] { return processEnded(pid); }, END_WAIT_MS)) << pid;

    // This run's workers run on after their service, as real ones do, and
    // the service finds no "kill": it must end them itself.
    const char *binDir = getenv("KVS_BIN_DIR");
    ASSERT_NE(binDir, nullptr);
    g_restarted = new ServiceProcess();
    ASSERT_TRUE(
        g_restarted->start(*g_env, {"KVS_WORKER_OUTLIVE=1", std::string("PATH=") + binDir}));
    ASSERT_TRUE(g_restarted->waitForOutput("Server listening", START_WAIT_MS))
        << g_restarted->output();
    // The killed run's rows were removed and made anew: one fresh row per job.
    std::string rows =
        testDb().query("SELECT JOBUSR, JOBSTS, JOBSTV FROM KVSYSTEM.KVS500JOB ORDER BY JOBUSR");
    EXPECT_EQ(rows, "FAA#ALLE\t01\t1\nFAA#KORR\t01\t1\nFCR#ALLE\t01\t1\nFCR#KORR\t01\t1\n");
    for (const char *key : {"FAA#ALLE", "FAA#KORR", "FCR#ALLE", "FCR#KORR"}) {
        int pid = workerOf(*g_restarted, key);
        EXPECT_NE(pid, 0) << key;
        EXPECT_EQ(jobRow(key).pid, pid) << key;
        EXPECT_TRUE(workerReady(key)) << key;
    }
    EXPECT_TRUE(answered("FAA", "ALLE"));
    EXPECT_TRUE(answered("FAA", "KORR"));
    EXPECT_TRUE(answered("FCR", "ALLE"));
    EXPECT_TRUE(answered("FCR", "KORR"));

    // The control pipe is the new run's: a normal stop goes through, and
    // takes its workers with it.
    std::vector<int> newWorkers = childProcesses(g_restarted->pid());
    ASSERT_TRUE(g_restarted->stop());
    std::string log = g_env->log();
    EXPECT_NE(log.rfind("** Programm KVSTGBSTR wurde beendet **\n"), std::string::npos);
    for (int pid : newWorkers) {
        EXPECT_TRUE(waitUntil([pid] { return processEnded(pid); }, END_WAIT_MS)) << pid;
        EXPECT_NE(log.find("stopTask: kill nicht gestartet! PID: " + std::to_string(pid) + " "),
                  std::string::npos)
            << log;
        if (!processEnded(pid)) kill(pid, SIGKILL);
    }
    for (const char *key : {"FAA#ALLE", "FAA#KORR", "FCR#ALLE", "FCR#KORR"})
        EXPECT_EQ(jobRow(key).status, "98") << key;
}

// A backup locks the job table while the service starts, for longer than
// the driver waits for an answer (READ_TIMEOUT, 10 s): the start-up's first
// statement loses its connection. The service listens meanwhile and starts every worker, once,
// on a later pass after the lock has ended. A trigger refuses one worker's
// row: that worker runs all the same, and its row is written soon after the
// trigger is gone, without a reconnect.
TEST_F(Faults, JobTableLockedDuringStartUpWorkersStartOnceTheLockEnds) {
    // The runs before have ended by now; run on its own, this case ends the first.
    if (g_service->running()) {
        ASSERT_TRUE(g_service->stop());
    }
    ASSERT_TRUE(
        testDb().exec("DELIMITER //\nCREATE TRIGGER KVSYSTEM.refuse_start BEFORE UPDATE ON "
                      "KVSYSTEM.KVS500JOB FOR EACH ROW BEGIN IF NEW.JOBUSR = 'FCR#KORR' AND "
                      "NEW.JOBSTS = '01' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                      "'refused'; END IF; END//\n"));
    int session = testDb().startSession(
        "LOCK TABLES KVSYSTEM.KVS500JOB WRITE;\nDO SLEEP(20);\nUNLOCK TABLES;\n");
    ASSERT_GT(session, 0);
    ASSERT_TRUE(waitUntil(
        [] {
            return testDb().query(
                       "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO "
                       "LIKE 'DO SLEEP%'") == "1\n";
        },
        START_WAIT_MS));
    size_t logStart = g_env->log().size();
    ServiceProcess locked;
    int64_t started = platMonotonicMs();
    ASSERT_TRUE(locked.start(*g_env));
    ASSERT_TRUE(locked.waitForOutput("Server listening", START_WAIT_MS)) << locked.output();
    RecordProperty("listening_after_ms", std::to_string(platMonotonicMs() - started));
    EXPECT_NE(g_env->log().find("Bereitstellung der DEV-Jobs unvollst\xE4ndig: "
                                "Datenbankverbindung verloren, wird nachgeholt!\n",
                                logStart),
              std::string::npos)
        << g_env->log().substr(logStart);

    int status = 0;
    ASSERT_TRUE(
        waitUntil([session, &status] { return waitpid(session, &status, WNOHANG) == session; },
                  START_WAIT_MS));
    int64_t unlocked = platMonotonicMs();
    auto running = [&locked](const char *key) {
        JobRow row = jobRow(key);
        return row.status == "01" && row.pid != 0 && row.pid == workerOf(locked, key);
    };
    auto allRunning = [&locked, &running] {
        for (const char *key : {"FAA#ALLE", "FAA#KORR", "FCR#ALLE"})
            if (!running(key)) return false;
        return workerOf(locked, "FCR#KORR") != 0;
    };
    EXPECT_TRUE(waitUntil(allRunning, START_WAIT_MS)) << g_env->log().substr(logStart);
    RecordProperty("workers_running_after_lock_ms", std::to_string(platMonotonicMs() - unlocked));
    std::string log = g_env->log().substr(logStart);
    EXPECT_EQ(countOf(log, "Bereitstellung der DEV-Jobs nachgeholt!\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "USER:FCR#KORR Fehler Update Kvs500Job RC: 1644\n"), 1u) << log;

    ASSERT_TRUE(testDb().exec("DROP TRIGGER KVSYSTEM.refuse_start"));
    int64_t dropped = platMonotonicMs();
    EXPECT_TRUE(waitUntil([&running] { return running("FCR#KORR"); }, 2 * START_WAIT_MS));
    RecordProperty("refused_row_written_after_ms", std::to_string(platMonotonicMs() - dropped));
    // Every job was started once, and only the lock cost a reconnect.
    EXPECT_EQ(testDb().query("SELECT JOBUSR, JOBSTV FROM KVSYSTEM.KVS500JOB ORDER BY JOBUSR"),
              "FAA#ALLE\t1\nFAA#KORR\t1\nFCR#ALLE\t1\nFCR#KORR\t1\n");
    log = g_env->log().substr(logStart);
    EXPECT_EQ(countOf(log, "  Start PGM: dev_mysql.exe Cmd: "), 4u) << log;
    EXPECT_EQ(countOf(log, "- Datenbankverbindung reconnect!!!\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "Update Kvs500Job nachgeholt: FCR#KORR JobSts: 01"), 1u) << log;
    EXPECT_TRUE(answered("FCR", "KORR"));
    ASSERT_TRUE(locked.stop());
}

}  // namespace
