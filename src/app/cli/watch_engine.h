// The bench's run, for any front end: every keyboard of this build's IDs that is attached at the
// start or plugged in later is configured as `write` configures one, several side by side
// through one deadline loop. It prints nothing: a front end (tessarinctl watch, a window) hears
// each keyboard's stages and outcome through WatchEvents, on the loop's thread, and tallies,
// prints and records as it sees fit.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/cli/cli_arguments.h"
#include "app/cli/deadline_loop.h"
#include "app/cli/device_session.h"
#include "app/cli/keyboard_run.h"
#include "device/arrivals.h"

namespace tessarin::cli {

class WatchEvents {
public:
    virtual ~WatchEvents() = default;
    // A keyboard found and begun; its stages and its outcome follow under the same path.
    virtual void Started(const SeenInterface& /*seen*/) {}
    virtual void Stage(const std::string& /*path*/, KeyboardStage /*stage*/) {}
    // Done, at `at`: configured, unchanged, failed, or cut short by an interrupt.
    virtual void Finished(KeyboardOutcome outcome, std::chrono::system_clock::time_point at) = 0;
    // An interface the monitor says has gone; plugged in again, it is a new keyboard.
    virtual void Unplugged(const std::string& /*path*/) {}
};

class WatchEngine {
public:
    // `newSession` makes a session of its own for each keyboard and one for the searches.
    WatchEngine(const CliOptions& options, DeviceSession::SessionMaker newSession, ArrivalMonitor& monitor,
                WatchEvents& events);

    // Until --count keyboards were begun and are done, --timeout passed without an arrival
    // and none is in progress, EndAfterRunning was called and none is in progress, or an
    // interrupt let those in progress finish their step. True when it ended on an interrupt.
    bool Run(LoopClock& clock, LoopWaiter& waiter);
    // Begins no further keyboard; the run ends once those in progress are done.
    void EndAfterRunning() { ending_ = true; }
    // Keyboards begun so far (each reported once to Finished, or about to be).
    int Started() const { return started_; }

private:
    DeadlineLoop::Plan Host(DeadlineLoop& loop, LoopClock& clock);
    void Search(DeadlineLoop& loop, LoopClock& clock, const std::vector<ArrivalEvent>& added);
    bool CountReached() const;
    void Begin(const std::string& key);

    struct Refused {
        LoopClockPoint next;
    };

    const CliOptions& options_;
    DeviceSession::SessionMaker newSession_;
    ArrivalMonitor& monitor_;
    WatchEvents& events_;
    std::shared_ptr<DeviceSession> search_;
    std::set<std::string> handled_;  // configured or in progress, until unplugged
    std::map<std::string, Refused> refused_;
    std::map<std::string, ArrivalEvent> arrivals_;
    LoopClockPoint lastArrival_{};
    int started_ = 0;
    bool ending_ = false;
};

}  // namespace tessarin::cli
