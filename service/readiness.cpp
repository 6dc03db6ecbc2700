/*
 * Builds the status lines sent through platNotify: each worker count is the number of tasks whose
 * JOBSTS marks them running, and s_shownWorkers keeps the last count shown so that
 * notifyWorkersChanged sends only on a change.
 */
#include "service/readiness.h"

#include <cstring>

#include "common/text.h"
#include "platform/notify.h"
#include "tasks/task.h"

static int runningWorkers() {
    int running = 0;
    for (int32_t i = 0; i < taskCount(); ++i)
        if (strcmp(taskAt(i)->JOBSTS, JOB_STATUS_RUNNING) == 0) ++running;
    return running;
}

// Starts at -1, which no count equals, so the first notifyWorkersChanged call always sends a line.
static int s_shownWorkers = -1;  // the count in the last status line

static void notifyStatus(const char *prefix, uint16_t port) {
    s_shownWorkers = runningWorkers();
    char state[128];
    kvsFormat(state, sizeof state, "%sSTATUS=Port %d, %d DEV-Prozesse laufen", prefix,
              static_cast<int>(port), s_shownWorkers);
    platNotify(state);
}

void notifyListening(uint16_t port) {
    notifyStatus("READY=1\n", port);
}

void notifyWorkersChanged(uint16_t port) {
    if (runningWorkers() != s_shownWorkers) notifyStatus("", port);
}

void notifyStopping() {
    platNotify("STOPPING=1\nSTATUS=KVSTGBSTR wird beendet");
}

void notifyStep(const char *status) {
    char state[128];
    kvsFormat(state, sizeof state, "STATUS=%s", status);
    platNotify(state);
}
