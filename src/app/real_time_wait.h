// The settle delay in real time, for front ends that talk to a keyboard without a window's
// event loop: the wait runs on the monotonic clock and never ends early.
#pragma once

#include <chrono>

namespace tessarin {

// Sleeps until `delay` has passed on std::chrono::steady_clock; a sleep that wakes early (a
// signal, a coarse timer) sleeps again for the rest. Never spins.
void WaitRealTime(std::chrono::steady_clock::duration delay);
// The same, until `deadline`.
void WaitRealTimeUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace tessarin
