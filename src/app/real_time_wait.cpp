// The real-time settle wait.
#include "app/real_time_wait.h"

#include <thread>

namespace tessarin {

// Turns a delay into a deadline once, so a sleep that wakes early resumes towards the same end and
// adds nothing.
void WaitRealTime(std::chrono::steady_clock::duration delay) {
    WaitRealTimeUntil(std::chrono::steady_clock::now() + delay);
}

void WaitRealTimeUntil(std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

}  // namespace tessarin
