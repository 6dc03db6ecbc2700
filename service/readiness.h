// What the service tells its service manager about itself: the steps of its
// start-up, ready once it listens, with its port and running workers, and
// stopping once the main loop has ended, with the steps of the shutdown.
#pragma once

#include <cstdint>

// Ready: the service listens on port; the status line names it and the
// workers running now.
void notifyListening(uint16_t port);
// The status line again when the number of running workers has changed (a
// restart, a worker found gone, a start refused).
void notifyWorkersChanged(uint16_t port);
// The main loop has ended: stopping, with the shutdown's status line.
void notifyStopping();

// One more step of the start-up or the shutdown begins; status says which.
void notifyStep(const char *status);
