// tessarinctl's sessions on the device layer, in one process: each keeps its own keyboard,
// log, report buffer and errors, so one thread can drive several keyboards.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/cli/device_session.h"
#include "device/sim/sim_devices.h"

namespace tessarin::cli {
namespace {

sim::InterfaceSpec KeyboardAt(const std::string& path, std::uint8_t config) {
    auto keyboard = sim::ConfigurableKeyboard(config);
    keyboard.path = path;
    return keyboard;
}

std::uint8_t ReadBack(DeviceSession& session) {
    BuildReadRequest(session.Report());
    EXPECT_TRUE(session.Send().Done);
    EXPECT_TRUE(session.Receive().Done);
    return session.Report()[kAnswerConfigIndex];
}

int Count(const std::vector<std::string>& lines, std::string_view line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

TEST(DeviceSessions, TwoOnOneBusEachKeepTheirOwnKeyboardAndErrors) {
    sim::BusSpec plan;
    plan.interfaces = {KeyboardAt("hid#kbd-a", 0x45), sim::OrdinaryHid(0), KeyboardAt("hid#kbd-b", 0x68)};
    sim::Bus::Current().Reset(std::move(plan));
    {
        DeviceSession a(ApiSystemLookup());
        DeviceSession b(ApiSystemLookup());
        std::vector<std::string> linesA, linesB;
        a.OnLogBlock(
            [&](const std::vector<std::string>& block) { linesA.insert(linesA.end(), block.begin(), block.end()); });
        b.OnLogBlock(
            [&](const std::vector<std::string>& block) { linesB.insert(linesB.end(), block.begin(), block.end()); });
        const auto seen = a.Survey(DeviceSession::CapsOf::Keyboard);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_TRUE(seen[0].keyboard && seen[0].caps);
        EXPECT_FALSE(seen[1].keyboard || seen[1].caps);
        ASSERT_TRUE(a.OpenKeyboard("hid#kbd-a"));
        ASSERT_TRUE(b.OpenKeyboard("hid#kbd-b"));
        EXPECT_EQ(sim::Bus::Current().OpenHandles(), 2);

        // Interleaved: a write on one, then a read on the other, then a read on the first.
        BuildWriteRequest(a.Report(), 0x21);
        const TransferResult written = a.Send();
        EXPECT_TRUE(written.Done);
        EXPECT_EQ(written.Bytes.at(3), 0x21);
        EXPECT_EQ(ReadBack(b), 0x68);
        EXPECT_EQ(ReadBack(a), 0x21);
        EXPECT_EQ(a.Report()[kAnswerConfigIndex], 0x21) << "b's answer did not land in a's buffer";

        // One keyboard goes: its session fails with the error of its own call, the other goes on.
        sim::Bus::Current().Unplug(0);
        BuildReadRequest(a.Report());
        const TransferResult lost = a.Send();
        EXPECT_FALSE(lost.Done);
        EXPECT_EQ(lost.Error, 1167u);
        EXPECT_EQ(a.FailureText(lost), "The device is not connected.");
        EXPECT_TRUE(a.Send().NoHandle);
        EXPECT_EQ(a.FailureText(a.Send()), "the keyboard's handle is closed");
        EXPECT_EQ(ReadBack(b), 0x68);
        EXPECT_EQ(sim::Bus::Current().OpenHandles(), 1);

        // Each log holds its own session's lines only.
        EXPECT_EQ(Count(linesA, "CloseHandle (HIDHandle)"), 1);
        EXPECT_EQ(Count(linesB, "CloseHandle (HIDHandle)"), 0);
        EXPECT_EQ(Count(linesA, " Feature Report Data:"), 3);
        EXPECT_EQ(Count(linesB, " Feature Report Data:"), 4);
    }
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0) << "each session closes its keyboard as it goes";
    const auto keyboards = sim::Bus::Current().Keyboards();
    ASSERT_EQ(keyboards.size(), 2u);
    EXPECT_EQ(keyboards[0].config, 0x21);
    EXPECT_EQ(keyboards[1].config, 0x68);
    EXPECT_EQ(keyboards[1].writes, 0);
    EXPECT_TRUE(sim::Bus::Current().Violations().empty());
}

// One walk opens each keyboard once: the survey hands every keyboard interface's open handle
// to a session of its own, whose transfers then go on it without a second search.
TEST(DeviceSessions, ASurveyKeepsEachKeyboardOpenInASessionOfItsOwn) {
    sim::BusSpec plan;
    plan.interfaces = {KeyboardAt("hid#kbd-a", 0x45), sim::OrdinaryHid(0), KeyboardAt("hid#kbd-b", 0x68)};
    sim::Bus::Current().Reset(std::move(plan));
    {
        DeviceSession search(ApiSystemLookup());
        const auto seen = search.Survey(DeviceSession::CapsOf::Keyboard,
                                        [] { return std::make_shared<DeviceSession>(ApiSystemLookup()); });
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_FALSE(seen[1].session) << "only keyboards are kept";
        EXPECT_EQ(sim::Bus::Current().OpenHandles(), 2);
        for (const std::size_t k : {0u, 2u}) {
            ASSERT_TRUE(seen[k].session && seen[k].session->HoldsKeyboard()) << k;
            EXPECT_EQ(seen[k].session->Caps().FeatureReportByteLength, seen[k].caps->FeatureReportByteLength);
        }
        EXPECT_EQ(ReadBack(*seen[2].session), 0x68);
        EXPECT_EQ(ReadBack(*seen[0].session), 0x45);
        EXPECT_EQ(sim::Bus::Current().ClassDevsRequests().size(), 1u) << "searched once";
        seen[0].session->CloseKeyboard();
        EXPECT_EQ(sim::Bus::Current().OpenHandles(), 1);
    }
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0) << "a kept keyboard closes with its session";
    EXPECT_TRUE(sim::Bus::Current().Violations().empty());
}

}  // namespace
}  // namespace tessarin::cli
