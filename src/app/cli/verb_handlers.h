// The handlers of tessarinctl's verbs, each named by its row of the verb table, and what each is
// given: the program's dispatch calls the row's handler and nothing else.
#pragma once

#include <iosfwd>

#include "app/cli/cli_arguments.h"
#include "app/cli/device_session.h"

namespace tessarin::cli {

struct VerbRun {
    const CliOptions& options;
    // A session of its own for each keyboard, and one for the searches.
    const DeviceSession::SessionMaker& newSession;
    std::ostream& out;
    std::ostream& err;
    bool terminal = false;  // `out` is a terminal: a failure may ring its bell
};

// list, read and write: the keyboards the options name, each a job of one deadline loop.
int KeyboardsVerb(const VerbRun& run);
int ScanVerb(const VerbRun& run);
int WatchVerb(const VerbRun& run);

}  // namespace tessarin::cli
