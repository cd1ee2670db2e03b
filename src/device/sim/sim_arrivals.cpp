// The simulated bus's arrivals and removals, reported at their times on the real clock: the
// timed interfaces of the bus plan, and what Plug and Unplug change while a run waits.
#include <thread>

#include "device/arrivals.h"
#include "device/sim/sim_bus.h"

namespace tessarin {
namespace {

class SimArrivalMonitor final : public ArrivalMonitor {
public:
    std::string Source() const override { return "simulated bus"; }

    Clock::duration AccessSettleTime() const override {
        // As the kernel's events do, without udevd.
        return sim::Bus::Current().Events() == sim::ArrivalEvents::Kernel
                   ? Clock::duration(std::chrono::milliseconds(1500))
                   : Clock::duration::zero();
    }

    std::vector<ArrivalEvent> Take() override {
        const Clock::time_point now = Clock::now();
        std::vector<ArrivalEvent> events;
        const sim::Bus& bus = sim::Bus::Current();
        for (const sim::BusChange& change : bus.Changes(since_, now))
            events.push_back({change.added ? ArrivalEvent::Kind::Added : ArrivalEvent::Kind::Removed,
                              bus.PathOf(change.interface), change.at});
        since_ = now;
        return events;
    }

    std::vector<ArrivalEvent> Wait(Clock::time_point deadline) override {
        // Nothing can wake a sleep early here but a change due at a known time; one that does
        // not happen after all (its interface was unplugged before) sleeps on.
        for (;;) {
            const auto next = NextChangeAt();
            std::this_thread::sleep_until(next && *next < deadline ? *next : deadline);
            std::vector<ArrivalEvent> events = Take();
            if (!events.empty() || Clock::now() >= deadline) return events;
        }
    }

    bool EventsAfterRules() const override { return sim::Bus::Current().Events() == sim::ArrivalEvents::Udev; }
    bool Settled(const std::string& path) const override { return sim::Bus::Current().Granted(path); }

    std::optional<Clock::time_point> NextChangeAt() const override {
        return sim::Bus::Current().NextTimedChange(since_);
    }

private:
    Clock::time_point since_ = Clock::now();
};

}  // namespace

std::unique_ptr<ArrivalMonitor> OpenArrivalMonitor(std::string& /*why*/) {
    return std::make_unique<SimArrivalMonitor>();
}

}  // namespace tessarin
