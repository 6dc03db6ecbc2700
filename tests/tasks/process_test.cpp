// Worker control with real worker processes and the real job table.
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>

#include <string>

#include "common/text.h"
#include "db/db.h"
#include "db/jobs.h"
#include "platform/clock.h"
#include "tasks/persist.h"
#include "tasks/process.h"
#include "tests/support/service_run.h"
#include "tests/tasks/fixture.h"

namespace {

const char WORKER_CMD[] = "DEV_MYSQL.EXE ../files/A107.ini USER:S#ALLE";

// Puts the next startable job into a slot of the task table (which the
// fixture sweeps) and returns the slot.
TaskRecord *takeJob() {
    TaskRecord record;
    if (!selectStartable(&record) || !appendTask(&record)) return nullptr;
    return taskAt(taskCount() - 1);
}

pid_t startSleep() {
    pid_t pid = -1;
    char program[] = "sleep";
    char seconds[] = "30";
    char *argv[] = {program, seconds, nullptr};
    posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ);
    return pid;
}

using ProcessTest = TasksDbTest;

TEST_F(ProcessTest, CheckTaskStartsAnUnstartedTaskAndKeepsALiveWorker) {
    ASSERT_TRUE(insertJob("DEV:S#ALLE", WORKER_CMD));
    TaskRecord *task = takeJob();
    ASSERT_NE(nullptr, task);

    checkTask(task);
    ASSERT_NE(0u, task->jobPid);
    EXPECT_TRUE(platReapAndCheckAlive(task->jobPid));
    std::string pid = std::to_string(task->jobPid);
    EXPECT_EQ("01\tdev_mysql.exe\t" + pid + "\t1\t14\t",
              jobRow("DEV:S#ALLE", "JOBSTS, JOBNAM, JOBNUM, JOBSTV, LENGTH(JOBSDA), JOBEDA"));
    EXPECT_STREQ("dev_mysql.exe", task->taskName);
    std::string log = logText();
    EXPECT_NE(std::string::npos,
              log.find("  Start PGM: dev_mysql.exe Cmd: " + std::string(WORKER_CMD) + "\n"));
    EXPECT_EQ(std::string::npos, log.find("Info checkTask"));

    // Names are compared without regard to letter case: still the same worker.
    kvsCopy(task->taskName, "DEV_MySQL.EXE");
    uint32_t before = task->jobPid;
    checkTask(task);
    EXPECT_EQ(before, task->jobPid);
    EXPECT_EQ(log, logText());
}

TEST_F(ProcessTest, IdOfAnotherProgramCountsAsGoneAndTheTaskIsRestarted) {
    ASSERT_TRUE(insertJob("DEV:S#ALLE", WORKER_CMD));
    TaskRecord *task = takeJob();
    ASSERT_NE(nullptr, task);
    ASSERT_EQ(START_OK, startTask(task));
    uint32_t worker = task->jobPid;
    kill(static_cast<pid_t>(worker), SIGKILL);  // frees the key for the replacement
    ASSERT_TRUE(waitProcessEnded(worker));

    pid_t sleeper = startSleep();
    ASSERT_GT(sleeper, 0);
    task->jobPid = static_cast<uint32_t>(sleeper);
    checkTask(task);
    EXPECT_NE(std::string::npos,
              logText().find("  Info checkTask: Taskname: DEV_MYSQL.EXE Prozessname: SLEEP\n"));
    EXPECT_NE(0u, task->jobPid);
    EXPECT_NE(static_cast<uint32_t>(sleeper), task->jobPid);
    EXPECT_EQ("01\t2\t" + std::to_string(task->jobPid),
              jobRow("DEV:S#ALLE", "JOBSTS, JOBSTV, JOBNUM"));
    EXPECT_TRUE(platReapAndCheckAlive(static_cast<uint32_t>(sleeper)))
        << "only checked, never killed";
    EXPECT_TRUE(platReapAndCheckAlive(task->jobPid));
    kill(sleeper, SIGKILL);
    waitProcessEnded(static_cast<uint32_t>(sleeper));
}

TEST_F(ProcessTest, StopTaskKillsTheWorkerAndRecordsTheEnd) {
    ASSERT_TRUE(insertJob("DEV:S#ALLE", WORKER_CMD));
    TaskRecord *task = takeJob();
    ASSERT_NE(nullptr, task);
    ASSERT_EQ(START_OK, startTask(task));
    uint32_t pid = task->jobPid;
    kvsCopy(task->taskName, "dev_mysql.exe \t\n");  // trailing blanks do not matter here

    stopTask(task);
    EXPECT_TRUE(waitProcessEnded(pid));
    EXPECT_EQ(pid, task->jobPid);
    EXPECT_EQ("98\t" + std::to_string(pid) + "\t14",
              jobRow("DEV:S#ALLE", "JOBSTS, JOBNUM, LENGTH(JOBEDA)"));
}

// The id now belongs to another program: that program is left alone.
TEST_F(ProcessTest, StopTaskSparesAProcessRunningAnotherProgram) {
    ASSERT_TRUE(insertJob("DEV:S#ALLE", WORKER_CMD));
    TaskRecord *task = takeJob();
    ASSERT_NE(nullptr, task);
    pid_t sleeper = startSleep();
    ASSERT_GT(sleeper, 0);
    task->jobPid = static_cast<uint32_t>(sleeper);
    kvsCopy(task->taskName, "dev_mysql.exe");

    stopTask(task);
    EXPECT_EQ("98\t14", jobRow("DEV:S#ALLE", "JOBSTS, LENGTH(JOBEDA)"));
    platSleepMs(300);  // a "kill" started by mistake would have ended it by now
    EXPECT_TRUE(platReapAndCheckAlive(static_cast<uint32_t>(sleeper)));
    kill(sleeper, SIGKILL);
    waitProcessEnded(static_cast<uint32_t>(sleeper));
}

TEST_F(ProcessTest, StopTaskWithoutProcessOnlyRecordsTheEnd) {
    ASSERT_TRUE(insertJob("DEV:S#ALLE", WORKER_CMD));
    TaskRecord *task = takeJob();
    ASSERT_NE(nullptr, task);
    stopTask(task);
    EXPECT_EQ("98\t14", jobRow("DEV:S#ALLE", "JOBSTS, LENGTH(JOBEDA)"));
    EXPECT_EQ("", logText());
}

TEST_F(ProcessTest, MissingProgramIsRetriedUntilTheAttemptsAreUsedUp) {
    ASSERT_TRUE(insertJob("DEV:S#ALLE", "DEV_NOWHERE.EXE x.ini USER:S#ALLE", "", 3));
    startAllTasks();

    // One slot for the job, however many attempts: a request to its key
    // must meet one task, which can start one worker.
    ASSERT_EQ(1, taskCount());
    EXPECT_EQ(11, taskAt(0)->JOBSTV);
    EXPECT_STREQ("90", taskAt(0)->JOBSTS);
    EXPECT_EQ(0u, taskAt(0)->jobPid);
    EXPECT_EQ(8u, countOf(logText(),
                          "  Start PGM:  Cmd: DEV_NOWHERE.EXE x.ini USER:S#ALLE "
                          "fehlgeschlagen! No such file or directory\n"));
    EXPECT_EQ("90\t11\t\t", jobRow("DEV:S#ALLE",
                                   "JOBSTS, JOBSTV, COALESCE(JOBNUM, ''), "
                                   "COALESCE(JOBSDA, '')"));

    // Attempts used up: refused, nothing written, nothing logged.
    std::string log = logText();
    TaskRecord last = *taskAt(taskCount() - 1);
    kvsCopy(last.JOBCMD, WORKER_CMD);
    EXPECT_EQ(START_REFUSED, startTask(&last));
    EXPECT_EQ(11, last.JOBSTV);
    EXPECT_EQ(log, logText());
    EXPECT_EQ("90\t11", jobRow("DEV:S#ALLE", "JOBSTS, JOBSTV"));

    // Updates that failed are written again later, after a reconnect, and
    // only the newest state of the row: an older slot of it never wins.
    DbDisconnect();
    ASSERT_TRUE(appendTask(taskAt(0)));  // an older state of the same row
    TaskRecord *firstSlot = taskAt(0);
    TaskRecord *lastSlot = taskAt(taskCount() - 1);
    EXPECT_NE(0, saveTask(lastSlot));
    kvsCopy(firstSlot->JOBSTS, "98");  // a later change, in an earlier slot
    EXPECT_NE(0, saveTask(firstSlot));
    EXPECT_TRUE(tasksUnsaved());
    saveUnsavedTasks();
    EXPECT_FALSE(tasksUnsaved());
    EXPECT_EQ("98\t11", jobRow("DEV:S#ALLE", "JOBSTS, JOBSTV"));
    EXPECT_EQ(1u,
              countOf(logText(), "  Update Kvs500Job nachgeholt: S#ALLE JobSts: 98 JobNum: \n"));
    saveUnsavedTasks();
    EXPECT_EQ(1u, countOf(logText(), "nachgeholt"));
}

// A row whose update the database refuses stays startable there; its job
// still gets one worker only, and the other jobs theirs.
TEST_F(ProcessTest, RefusedRowUpdateStartsItsJobOnce) {
    ASSERT_TRUE(insertJob("DEV:S#ALLE", WORKER_CMD));
    ASSERT_TRUE(insertJob("DEV:S#KORR", "DEV_MYSQL.EXE ../files/A107.ini USER:S#KORR"));
    ASSERT_TRUE(
        testDb().exec("DELIMITER //\nCREATE TRIGGER KVSYSTEM.refuse_alle BEFORE UPDATE ON "
                      "KVSYSTEM.KVS500JOB FOR EACH ROW BEGIN IF NEW.JOBKE2 = 'DEV:S#ALLE' THEN "
                      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END//\n"));
    startAllTasks();
    startAllTasks();  // a second pass over the same rows starts nothing

    ASSERT_EQ(2, taskCount());
    EXPECT_STREQ("DEV:S#ALLE", taskAt(0)->JOBKE2);
    EXPECT_TRUE(platReapAndCheckAlive(taskAt(0)->jobPid));
    EXPECT_EQ(1, taskAt(0)->unsaved);
    EXPECT_EQ(1, taskAt(0)->JOBSTV);
    EXPECT_EQ("01\t" + std::to_string(taskAt(1)->jobPid), jobRow("DEV:S#KORR", "JOBSTS, JOBNUM"));
    EXPECT_EQ("NULL\t0", jobRow("DEV:S#ALLE", "JOBSTS, JOBSTV"));
    std::string log = logText();
    EXPECT_EQ(2u, countOf(log, "Start PGM: dev_mysql.exe Cmd: DEV_MYSQL.EXE"));
    EXPECT_EQ(1u, countOf(log, "USER:S#ALLE Fehler Update Kvs500Job RC: 1644\n"));

    // The connection is fine: no reconnect. The row is written again at a
    // growing interval, at most once a minute, and its failure named once.
    TaskRecord *refused = taskAt(0);
    EXPECT_EQ(PERSIST_RETRY_SECONDS, refused->retrySeconds);
    int waited = persistWaitSeconds(60);
    EXPECT_GE(waited, 1);
    EXPECT_LE(waited, PERSIST_RETRY_SECONDS);
    for (int seconds : {10, 20, 40, 60, 60}) {
        refused->retryAtMs = 0;  // due now
        saveDueTasks();
        EXPECT_EQ(seconds, refused->retrySeconds);
        EXPECT_EQ(1, refused->unsaved);
    }
    saveDueTasks();  // not due: no statement, no line
    log = logText();
    EXPECT_EQ(std::string::npos, log.find("reconnect")) << log;
    EXPECT_EQ(1u, countOf(log,
                          "Update Kvs500Job nicht nachgeholt: S#ALLE Fehler RC: 1644 SQLState: "
                          "45000 SQLMsg: "));
    EXPECT_EQ(1u, countOf(log,
                          "refused (n\xE4"
                          "chster Versuch in 10 s)\n"));

    // Once the database takes the update, the row is written as it is.
    ASSERT_TRUE(testDb().exec("DROP TRIGGER KVSYSTEM.refuse_alle"));
    refused->retryAtMs = 0;
    saveDueTasks();
    EXPECT_EQ(60, persistWaitSeconds(60));
    EXPECT_EQ("01\t1\t" + std::to_string(taskAt(0)->jobPid),
              jobRow("DEV:S#ALLE", "JOBSTS, JOBSTV, JOBNUM"));
}

TEST_F(ProcessTest, NewWorkerWithAnIdStillHeldMarksTheOldTaskEnded) {
    ASSERT_TRUE(insertJob("DEV:S#ALLE", WORKER_CMD));
    ASSERT_TRUE(insertJob("DEV:S#KORR", WORKER_CMD));
    TaskRecord *first = takeJob();
    ASSERT_NE(nullptr, first);
    kvsCopy(first->JOBSTS, "01");
    first->jobPid = 4242;
    TaskRecord second = *first;  // same id, but not running: left alone
    kvsCopy(second.JOBKE2, "DEV:S#KORR");
    kvsCopy(second.JOBSTS, "90");
    ASSERT_TRUE(appendTask(&second));

    markPidReuse(4242);
    EXPECT_STREQ("98", taskAt(0)->JOBSTS);
    EXPECT_EQ(4242u, taskAt(0)->jobPid);
    EXPECT_EQ("98\t14", jobRow("DEV:S#ALLE", "JOBSTS, LENGTH(JOBEDA)"));
    EXPECT_EQ("NULL", jobRow("DEV:S#KORR", "JOBSTS"));
    clearTaskTable();  // no real processes behind these ids
}

TEST_F(ProcessTest, TaskInfoDumpsEverySlot) {
    ASSERT_TRUE(insertJob("DEV:S#ALLE", WORKER_CMD));
    TaskRecord *task = takeJob();
    ASSERT_NE(nullptr, task);
    TaskInfo();
    EXPECT_EQ("TaskInfo: \n- JobCmd: " + std::string(WORKER_CMD) +
                  "\n- JobPid: 0\n- JobNam: \n- JobSda: \n- JobSts: \n- JobStv: 0\n",
              logText().substr(21));
}

TEST_F(ProcessTest, FullTaskTableStartsNoFurtherJob) {
    ASSERT_TRUE(insertJob("DEV:S#ALLE", WORKER_CMD));
    TaskRecord empty;
    clearTaskRecord(&empty);
    while (appendTask(&empty)) {
    }
    startAllTasks();
    EXPECT_EQ(TASK_TABLE_SLOTS, taskCount());
    EXPECT_EQ("Tasktabelle voll! Job DEV:S#ALLE wird nicht gestartet!\n", logText().substr(21));
    EXPECT_EQ("NULL\t0", jobRow("DEV:S#ALLE", "JOBSTS, JOBSTV"));
}

}  // namespace
