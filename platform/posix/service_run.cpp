// systemd starts the service as a plain program and takes its standard
// output and error into the journal: there is nothing to arrange.
#include "platform/notify.h"

int platServiceRun(int (*body)(), const PlatTraceFile *) {
    return body();
}
