// The deadline loop on the real clock: between steps it sleeps until the earliest deadline,
// waking early when the arrival monitor has something (its descriptor, the thread's messages,
// or a change the simulated bus has due) or when a signal asks the run to end.
#pragma once

#include "app/cli/deadline_loop.h"
#include "device/arrivals.h"

namespace tessarin::cli {

class SteadyLoopClock final : public LoopClock {
public:
    LoopClockPoint Now() override { return std::chrono::steady_clock::now(); }
};

class ArrivalWaiter final : public LoopWaiter {
public:
    // `monitor` may be null: a run that waits for no arrivals (write --all).
    explicit ArrivalWaiter(ArrivalMonitor* monitor) : monitor_(monitor) {}
    void WaitUntil(LoopClockPoint deadline, bool wakeOnInterrupt) override;
    bool Interrupted() override;

private:
    ArrivalMonitor* monitor_;
};

}  // namespace tessarin::cli
