// The platform's arrival monitor on a machine where no keyboard comes: it opens, names where
// its events come from, has nothing to report, and waits out its deadline without spinning.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "device/arrivals.h"

namespace tessarin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The processor time this process has used (Windows' clock() counts the wall clock).
double CpuSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
#else
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

TEST(ArrivalMonitor, OpensAndTimesOutCleanly) {
    std::string why;
    const auto monitor = OpenArrivalMonitor(why);
    ASSERT_TRUE(monitor) << why;
#ifdef _WIN32
    EXPECT_EQ(monitor->Source(), "device interface notifications");
    EXPECT_EQ(monitor->Descriptor(), -1);
#else
    // udevd's events where it runs, else the kernel's, with time for the node's access.
    const bool udevd = access("/run/udev/control", F_OK) == 0;
    EXPECT_EQ(monitor->Source(), udevd ? "udev" : "kernel");
    EXPECT_GE(monitor->Descriptor(), 0);
    EXPECT_EQ(monitor->AccessSettleTime() > Clock::duration::zero(), !udevd);
#endif
    EXPECT_TRUE(monitor->Take().empty());

    const auto start = Clock::now();
    const double cpu = CpuSeconds();
    EXPECT_TRUE(monitor->Wait(start + 120ms).empty());
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 120ms);
    EXPECT_LT(waited, 1s);
    EXPECT_LT(CpuSeconds() - cpu, 0.06) << "the wait spun";
    EXPECT_TRUE(monitor->Wait(Clock::now() - 1ms).empty()) << "a past deadline returns at once";
}

TEST(ArrivalMonitor, ARefusedOpenIsRetriedOnlyWithinTheSettleTime) {
    std::string why;
    const auto monitor = OpenArrivalMonitor(why);
    ASSERT_TRUE(monitor) << why;
    const auto now = Clock::now();
    const ArrivalEvent arrival{ArrivalEvent::Kind::Added, "node", now};
    const auto settle = monitor->AccessSettleTime();
    EXPECT_EQ(monitor->RetryRefusedOpen(arrival, now), settle > Clock::duration::zero());
    EXPECT_FALSE(monitor->RetryRefusedOpen(arrival, now + settle));
}

}  // namespace
}  // namespace tessarin
