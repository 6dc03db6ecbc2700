// What the service tells its service manager about itself: the steps of its
// start-up, ready once it listens, with its port and running workers, and
// stopping once the main loop has ended, with the steps of the shutdown.
#pragma once

#include <cstdint>

void notifyListening(uint16_t port);
// The status line again when the number of running workers has changed (a
// restart, a worker found gone, a start refused).
void notifyWorkersChanged(uint16_t port);
void notifyStopping();

// One more step of the start-up or the shutdown begins; status says which.
void notifyStep(const char *status);
