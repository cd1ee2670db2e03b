// The engine of a bench run, shared by `tessarinctl watch` and the bench window: every keyboard
// of this build's IDs that is attached at the start or plugged in later is configured as
// `write` configures one, several side by side through one deadline loop, and its record row
// appended as it finishes. The engine prints nothing: it tells its front end what happens.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/cli/cli_arguments.h"
#include "app/cli/cli_report.h"
#include "app/cli/deadline_loop.h"
#include "app/cli/device_session.h"
#include "app/cli/keyboard_run.h"
#include "device/arrivals.h"
#include "log/record_file.h"

namespace tessarin::cli {

struct WatchTally {
    int configured = 0;
    int written = 0;
    int unchanged = 0;
    int failed = 0;
};

// What a bench run tells its front end, on the engine's thread, as it happens.
class WatchEvents {
public:
    virtual ~WatchEvents() = default;
    // A keyboard found and taken on, before its first transfer.
    virtual void Started(const SeenInterface& seen) { (void)seen; }
    // The step the keyboard at `path` makes now.
    virtual void Phase(const std::string& path, KeyboardPhase phase) {
        (void)path;
        (void)phase;
    }
    // A keyboard is done: its number among those done, whether it did what was asked, when,
    // and the tally with it counted. Its record row has been written before.
    virtual void Finished(int number, const KeyboardOutcome& outcome, bool ok, std::chrono::system_clock::time_point at,
                          const WatchTally& tally) = 0;
    // The keyboard's transfer has had no answer for a second (KeyboardRun::kNoAnswerNotice);
    // said once per transfer.
    virtual void NoAnswerYet(const SeenInterface& seen) { (void)seen; }
    // An interface left the bus.
    virtual void Unplugged(const std::string& path) { (void)path; }
    // The record refused a row; said once per run. No further keyboard is taken on.
    virtual void RecordFailed(const std::string& why) { (void)why; }
    // A search could not list the interfaces (DeviceSession::ListingFailure); the next arrival
    // searches again. True ends the run at once, as a front end may when it happens at the
    // start and what is attached is not known.
    virtual bool ListingFailed(const std::string& failure, bool atStart) {
        (void)failure;
        (void)atStart;
        return false;
    }
    // Whether the front end can still show what happens (its output has not failed); once it
    // cannot, no further keyboard is taken on and the run ends with those in progress.
    virtual bool Shown() const { return true; }
};

struct WatchEnd {
    WatchTally tally;
    bool interrupted = false;
    bool recordFailed = false;
    std::string listingFailure;  // the run ended on it: the interfaces could not be listed
};

class WatchEngine {
public:
    // `newSession` makes a session of its own for each keyboard, and one for the searches.
    WatchEngine(const CliOptions& options, DeviceSession::SessionMaker newSession, ArrivalMonitor& monitor,
                std::optional<log::RecordFile> record, WatchEvents& events);

    // Until --count, --timeout (no arrival for that long, none in progress and no refused open
    // still retried) or `waiter` says the run was asked to end (after the keyboards
    // in progress have finished their current transfer), or until the keyboards in progress
    // are done once the record or the front end's output failed: a bench keyboard that would
    // be neither recorded nor shown is not configured.
    WatchEnd Run(LoopWaiter& waiter);

private:
    bool CountReached() const;
    bool TakesKeyboards() const;
    DeadlineLoop::Plan Host(DeadlineLoop& loop, LoopClock& clock);
    void Search(DeadlineLoop& loop, LoopClock& clock, const std::vector<ArrivalEvent>& added, bool atStart);
    bool Ready(const SeenInterface& seen, bool atStart) const;
    void Report(const KeyboardOutcome& o);

    struct Refused {
        LoopClockPoint next;
    };

    const CliOptions& options_;
    DeviceSession::SessionMaker newSession_;
    ArrivalMonitor& monitor_;
    std::optional<log::RecordFile> record_;
    WatchEvents& events_;
    std::shared_ptr<DeviceSession> search_;
    std::set<std::string> handled_;  // configured or in progress, until unplugged
    std::map<std::string, Refused> refused_;
    std::map<std::string, ArrivalEvent> arrivals_;
    LoopClockPoint lastArrival_;
    int started_ = 0;
    WatchTally tally_;
    bool recordFailure_ = false;
    std::string startListingFailure_;
    std::string lastListingFailure_;  // of the search before, said once while it lasts
};

}  // namespace tessarin::cli
