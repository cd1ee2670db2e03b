// tessarinctl watch: the bench mode. Every keyboard of this build's IDs that is attached at the
// start or plugged in later is configured as `write` configures one, several side by side
// through one deadline loop, each reported on a line of its own as soon as it is done.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

#include "app/cli/cli_arguments.h"
#include "app/cli/device_session.h"

namespace tessarin::cli {

struct WatchRun {
    const CliOptions& options;
    // A session of its own for each keyboard, and one for the searches.
    DeviceSession::SessionMaker newSession;
    std::ostream& out;
    std::ostream& err;
    bool terminal = false;  // `out` is a terminal: a failure rings its bell
};

int Watch(const WatchRun& run);

}  // namespace tessarin::cli
