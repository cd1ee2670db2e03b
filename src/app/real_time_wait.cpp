// The real-time settle wait.
#include "app/real_time_wait.h"

#include <thread>

namespace tessarin {

void WaitRealTime(std::chrono::steady_clock::duration delay) {
    const auto deadline = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

}  // namespace tessarin
