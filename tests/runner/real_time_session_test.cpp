// The headless window on a real-time clock, as tessarin-script runs it on real hardware: each
// transfer reaches the keyboard at least a settle delay after the one before it.
#include <gtest/gtest.h>

#include <chrono>

#include "runner_fixture.h"

namespace tessarin::test {
namespace {

using std::chrono::milliseconds;

const char* const kWriteThenRead = R"({
  "interfaces": [ { "path": "kb", "vendorId": VENDOR, "productId": 16384,
                    "caps": { "FeatureReportByteLength": 65 }, "keyboard": { "config": "0x62" } } ],
  "actions": [ "write", "read" ] })";

Scenario WriteThenRead() {
    std::string text = kWriteThenRead;
    text.replace(text.find("VENDOR"), 6, std::to_string(TargetVendorId));
    return ParseScenario(text, "real-time.json");
}

TEST(RealTimeSession, TransfersComeASettleDelayApart) {
    SimBusHooks hooks;
    HeadlessSession session(ApiSystemLookup(), HeadlessClock::RealTime);
    const RunResult result = RunScenario(WriteThenRead(), session, &hooks);
    ASSERT_TRUE(result.error.empty()) << result.error;
    EXPECT_TRUE(result.transcript.messageBoxes.empty());

    // The Write's request, then the Read's request and its receive.
    const auto& reports = sim::Bus::Current().FeatureReports();
    ASSERT_EQ(reports.size(), 3u);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_TRUE(reports[i].ok);
        EXPECT_GE(reports[i].at - reports[i - 1].at, milliseconds(100)) << "transfer " << i;
    }
    // Three waits, none ended before its interval, on the session's own clock too.
    ASSERT_EQ(session.Ticks().size(), 3u);
    for (const auto& tick : session.Ticks()) EXPECT_GE(tick.firedAt - tick.armedAt, 100);
    EXPECT_GE(session.Now(), 300);
}

// The virtual clock of the tests and of tessarin-sim jumps: the same waits pass at once on
// its own time, which still counts each one in full.
TEST(RealTimeSession, TheVirtualClockKeepsItsOwnTime) {
    SimBusHooks hooks;
    HeadlessSession session(ApiSystemLookup());
    RunScenario(WriteThenRead(), session, &hooks);
    ASSERT_EQ(session.Ticks().size(), 3u);
    EXPECT_EQ(session.Ticks().back().firedAt, 300);
    EXPECT_EQ(session.Now(), 300);
}

}  // namespace
}  // namespace tessarin::test
