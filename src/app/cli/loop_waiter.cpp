#include "app/cli/loop_waiter.h"

#include <algorithm>

#include "app/cli/interrupt.h"

namespace tessarin::cli {

void ArrivalWaiter::WaitUntil(LoopClockPoint deadline, bool wakeOnInterrupt) {
    int descriptor = -1;
    if (monitor_ != nullptr) {
        // No descriptor wakes the wait for a change known in advance.
        if (const auto next = monitor_->NextChangeAt()) deadline = std::min(deadline, *next);
        descriptor = monitor_->Descriptor();
    }
    WaitForInput(deadline, descriptor, wakeOnInterrupt);
}

bool ArrivalWaiter::Interrupted() { return InterruptRequested() != 0; }

}  // namespace tessarin::cli
