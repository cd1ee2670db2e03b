// Hearing about HID interfaces that appear and disappear while a run waits for keyboards.
// Keyboards already attached are found by the normal search; a monitor reports only what
// changes after it was opened. One definition of OpenArrivalMonitor per backend: a udev monitor
// on hidraw (src/device/linux/), device interface notifications on a message-only window
// (src/device/win32/), the timed arrivals and removals of the simulated bus (src/device/sim/).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

struct ArrivalEvent {
    enum class Kind { Added, Removed };
    Kind kind = Kind::Added;
    // As the search names the interface: /dev/hidrawN, or a Windows device interface path
    // (whose case may differ from the search's: compare without case there).
    std::string path;
    // When the monitor received it.
    std::chrono::steady_clock::time_point at;

    friend bool operator==(const ArrivalEvent&, const ArrivalEvent&) = default;
};

class ArrivalMonitor {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~ArrivalMonitor() = default;

    // What reports the changes, for a run's log: "udev", "kernel", "device interface
    // notifications", "simulated bus".
    virtual std::string Source() const = 0;

    // The changes that have come, in their order, without waiting.
    virtual std::vector<ArrivalEvent> Take() = 0;

    // Waits until a change comes or `deadline` passes, then takes what came (empty at the
    // deadline). A signal may end the wait early as well.
    virtual std::vector<ArrivalEvent> Wait(Clock::time_point deadline) = 0;

    // For a loop that waits on more than this monitor: a descriptor that becomes readable when
    // a change came (POSIX), or -1. On Windows the changes come as messages to the thread that
    // opened the monitor: a wait there that wakes on the thread's messages serves (Take then
    // dispatches them).
    virtual int Descriptor() const { return -1; }
    // When the next change is due, where it is known in advance (the simulated bus); a loop's
    // wait must end by then since no descriptor will wake it.
    virtual std::optional<Clock::time_point> NextChangeAt() const { return std::nullopt; }

    // How long after an arrival an open refused for lack of permission may still succeed
    // without anything else changing: zero where the events come after the system granted
    // access (udev's, Windows'), a short while where they come straight from the kernel and
    // the rules have not run yet. After that the refusal stands and is worth one report.
    virtual Clock::duration AccessSettleTime() const { return Clock::duration::zero(); }

    // Whether an event comes only once the system's rules have done their work on a node
    // (udevd's): a node is then acted on only after its own event, or, present at the start,
    // once Settled says so. A search finds nodes whose rules may still be running.
    virtual bool EventsAfterRules() const { return false; }
    // For an interface present at the start: whether the rules have done their work on it
    // (udev's database says it is initialised). Its event comes when they have.
    virtual bool Settled(const std::string& /*path*/) const { return true; }

    // Whether a refused open of the interface that `arrival` announced is worth another try
    // at `now`.
    bool RetryRefusedOpen(const ArrivalEvent& arrival, Clock::time_point now) const {
        return now < arrival.at + AccessSettleTime();
    }

protected:
    // Wait for a monitor whose source can be slept on: takes what came, or else sleeps the rest
    // through `sleep(rest)`, rounded up so that the wait never ends before the deadline. `sleep`
    // returns false when a signal ended it, and the wait then ends with what came.
    template <typename Sleep>
    std::vector<ArrivalEvent> TakeOrSleep(Clock::time_point deadline, Sleep sleep) {
        for (;;) {
            std::vector<ArrivalEvent> events = Take();
            const auto now = Clock::now();
            if (!events.empty() || now >= deadline) return events;
            if (!sleep(std::chrono::ceil<std::chrono::milliseconds>(deadline - now))) return Take();
        }
    }
};

// The backend's monitor, watching from now on; none, with a one-line reason in `why`, when the
// platform refuses (no netlink socket in a sandbox, no window could be made).
std::unique_ptr<ArrivalMonitor> OpenArrivalMonitor(std::string& why);

}  // namespace tessarin
