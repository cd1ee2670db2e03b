// tessarinctl's sessions on the device layer, in one process: each keeps its own keyboard,
// log, report buffer and errors, so one loop can drive several keyboards, each transfer on a
// worker of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "app/cli/device_session.h"
#include "app/cli/keyboard_run.h"
#include "app/cli/loop_waiter.h"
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

// Four healthy keyboards beside one that never answers finish as if it were not there: the
// silent one's transfer is held until the four are done and it has been said to be waiting,
// so a loop that waited for it would never see them done (the bus's own limit then ends it).
// Each block reaches the log on the loop's thread, whole.
TEST(DeviceSessions, FourHealthyKeyboardsBesideASilentOneFinishAsIfItWereNotThere) {
    sim::BusSpec plan;
    for (const char* path : {"hid#kbd-a", "hid#kbd-b", "hid#kbd-silent", "hid#kbd-c", "hid#kbd-d"})
        plan.interfaces.push_back(KeyboardAt(path, 0x68));
    plan.interfaces[2].keyboard->silentFor = std::chrono::seconds(30);
    sim::Bus::Current().Reset(std::move(plan));

    CliOptions options;
    options.verb = Verb::Write;
    options.model = 0;
    options.host = 0;
    ASSERT_NE(EncodeConfigByte(options.model, options.host), 0x68) << "each healthy keyboard is written";
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<std::string> events;  // outcomes, notices and the release, in their order
    std::vector<std::pair<std::string, std::vector<std::string>>> blocks;
    int healthyDone = 0;
    bool noticed = false, released = false;
    const auto releaseWhenReady = [&] {
        if (healthyDone == 4 && noticed && !released) {
            released = true;
            events.push_back("released");
            sim::Bus::Current().ReleaseSilence();
        }
    };
    {
        SteadyLoopClock clock;
        ArrivalWaiter waiter(nullptr);
        DeadlineLoop loop(clock, waiter);
        DeviceSession search(ApiSystemLookup());
        const auto found = FindKeyboards(search, [] { return std::make_shared<DeviceSession>(ApiSystemLookup()); });
        ASSERT_EQ(found.size(), 5u);
        for (const SeenInterface& seen : found) {
            seen.session->OnLogBlock([&, path = seen.path](const std::vector<std::string>& lines) {
                EXPECT_EQ(std::this_thread::get_id(), loopThread) << "a block delivered off the loop's thread";
                blocks.emplace_back(path, lines);
            });
            const bool silent = seen.path == "hid#kbd-silent";
            auto run = std::make_unique<KeyboardRun>(seen.session, options, seen, clock.Now(),
                                                     [&, silent](const KeyboardOutcome& o) {
                                                         events.push_back("done " + o.path);
                                                         if (!silent && o.error.empty()) ++healthyDone;
                                                         releaseWhenReady();
                                                     });
            run->OnNoAnswerYet([&, silent, path = seen.path] {
                events.push_back("waiting " + path);
                if (!silent) return;  // a healthy transfer a loaded machine held up
                noticed = true;
                releaseWhenReady();
            });
            loop.Add(std::move(run));
        }
        loop.Run([](DeadlineLoop&, LoopClockPoint) { return DeadlineLoop::Plan{}; });
    }
    EXPECT_EQ(healthyDone, 4);
    std::vector<std::string> silentEvents;
    for (const std::string& event : events)
        if (event.find("kbd-silent") != std::string::npos || event == "released") silentEvents.push_back(event);
    EXPECT_EQ(silentEvents, (std::vector<std::string>{"waiting hid#kbd-silent", "released", "done hid#kbd-silent"}))
        << "said once that it waits, and done only once released";
    EXPECT_EQ(events.back(), "done hid#kbd-silent");

    // The four were written and verified while the silent one's request was out.
    const auto& reports = sim::Bus::Current().FeatureReports();
    const auto silentAt = std::find_if(reports.begin(), reports.end(), [](const auto& r) { return r.interface == 2; });
    ASSERT_NE(silentAt, reports.end());
    for (const auto& keyboard : sim::Bus::Current().Keyboards())
        if (keyboard.interface != 2) {
            EXPECT_EQ(keyboard.writes, 1) << keyboard.interface;
        }
    int healthyAfter = 0;
    for (const auto& report : reports)
        if (report.interface != 2 && report.at > silentAt->at) ++healthyAfter;
    EXPECT_GE(healthyAfter, 4 * 4) << "the others' transfers came after the silent request, not after its end";

    // Every transfer's block reached the sink: a search's, an open's and a close's aside, the
    // healthy ones' five transfers and the silent one's one.
    std::map<std::string, int> transferBlocks;
    for (const auto& [path, lines] : blocks)
        if (std::find(lines.begin(), lines.end(), " Feature Report Data:") != lines.end()) ++transferBlocks[path];
    for (const char* path : {"hid#kbd-a", "hid#kbd-b", "hid#kbd-c", "hid#kbd-d"})
        EXPECT_EQ(transferBlocks[path], 5) << path;
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
    EXPECT_TRUE(sim::Bus::Current().Violations().empty());
}

}  // namespace
}  // namespace tessarin::cli
