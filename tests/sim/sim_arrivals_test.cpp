// Keyboards that come and go while a run waits: the timed interfaces of a bus plan, as the
// platform calls see them and as the simulated arrival monitor reports them on the real clock.
#include <thread>

#include "device/arrivals.h"
#include "sim_fixture.h"

namespace tessarin {
// A bus plan makes the keyboard appear and vanish at set delays, and the tests compare two views
// of that: what the platform calls enumerate and open, and which events an arrival monitor hands
// out. The fixture takes one clock reading before it restarts the bus and one after, and the tests
// sleep or wait in real time against those readings. PrintTo sits in the namespace of ArrivalEvent
// so that GoogleTest finds it by argument-dependent lookup and can show events in failure
// messages.
void PrintTo(const ArrivalEvent& event, std::ostream* out) {
    *out << (event.kind == ArrivalEvent::Kind::Added ? "added " : "removed ") << event.path;
}
}  // namespace tessarin

namespace tessarin::sim::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ArrivalsTest : public SimBusTest {
protected:
    // The mouse is always there; the keyboard comes at 60 ms and goes at 160 ms.
    void SetUp() override {
        BusSpec plan;
        plan.interfaces = {Hid(kMouse), Keyboard(kKeyboard)};
        plan.interfaces[1].arrivesAfter = 60ms;
        plan.interfaces[1].leavesAfter = 160ms;
        beforeLoad_ = Clock::now();
        Start(plan);
        loaded_ = Clock::now();
    }

    // Counts by asking for index 0, 1, 2 and so on until a call fails, so the count is also the
    // next index to try. With only the mouse present, index 0 succeeds and index 1 fails, which
    // gives 1.
    static int Enumerated() {
        api::HDEVINFO set = NewSet();
        api::SP_DEVICE_INTERFACE_DATA data{};
        int count = 0;
        while (Enumerate(set, static_cast<api::DWORD>(count), data)) ++count;
        api::SetupDiDestroyDeviceInfoList(set);
        return count;
    }

    // ASSERT macros need a function that returns void, so a failed open is only noted here and
    // each caller asserts the pointer before using it.
    std::unique_ptr<ArrivalMonitor> Monitor() {
        std::string why;
        auto monitor = OpenArrivalMonitor(why);
        EXPECT_TRUE(monitor) << why;
        return monitor;
    }

    // The bus's own clock starts between the two.
    Clock::time_point beforeLoad_, loaded_;
};

TEST_F(ArrivalsTest, ATimedKeyboardIsOnTheBusOnlyBetweenItsTimesAndFailsAsUnpluggedAfter) {
    EXPECT_EQ(Enumerated(), 1);
    EXPECT_EQ(Open(kKeyboard), api::InvalidHandleValue());
    EXPECT_EQ(api::GetLastError(), 2u);

    // The bus clock started no later than loaded_, so at least 70 ms have passed on it and the 60
    // ms arrival is due.
    std::this_thread::sleep_until(loaded_ + 70ms);
    EXPECT_EQ(Enumerated(), 2);
    api::HANDLE keyboard = Open(kKeyboard);
    ASSERT_NE(keyboard, api::InvalidHandleValue());
    std::vector<std::uint8_t> report(65, 0);
    EXPECT_TRUE(api::HidD_GetFeature(keyboard, report.data(), 65));

    std::this_thread::sleep_until(loaded_ + 170ms);
    EXPECT_EQ(Enumerated(), 1);
    // The handle was opened while the keyboard was present; after the departure it still has to be
    // closed, but device calls on it fail with 1167.
    EXPECT_FALSE(api::HidD_GetFeature(keyboard, report.data(), 65));
    EXPECT_EQ(api::GetLastError(), 1167u);
    EXPECT_TRUE(api::CloseHandle(keyboard));
    EXPECT_EQ(Violations(), std::vector<std::string>{});
}

TEST_F(ArrivalsTest, TheMonitorReportsEachChangeAtItsTimeAndTimesOutEmpty) {
    auto monitor = Monitor();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->Source(), "simulated bus");
    EXPECT_EQ(monitor->Take(), std::vector<ArrivalEvent>{});

    struct Expected {
        ArrivalEvent::Kind kind;
        Clock::duration at;
    };
    for (const Expected& expected :
         {Expected{ArrivalEvent::Kind::Added, 60ms}, Expected{ArrivalEvent::Kind::Removed, 160ms}}) {
        // The deadline of one second lies far beyond both changes, so an early return with an
        // event comes from the change itself.
        const auto events = monitor->Wait(loaded_ + 1s);
        const auto woke = Clock::now();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, expected.kind);
        EXPECT_EQ(events[0].path, kKeyboard);
        // The lower bound counts from beforeLoad_ because the bus clock may have started just
        // before loaded_: a punctual wake at 60 ms could measure as 59.9 ms from there.
        EXPECT_GE(woke - beforeLoad_, expected.at);
        EXPECT_LT(woke - loaded_, expected.at + 40ms) << "woken late";
        EXPECT_LE(events[0].at, woke);
    }
    const auto before = Clock::now();
    EXPECT_EQ(monitor->Wait(before + 30ms), std::vector<ArrivalEvent>{});
    EXPECT_GE(Clock::now() - before, 30ms);
    EXPECT_EQ(monitor->NextChangeAt(), std::nullopt);
}

TEST_F(ArrivalsTest, PlugsAndUnplugsAreReportedButNothingBeforeTheMonitorOpened) {
    bus_.Unplug(0);  // before the monitor: the search's business
    auto monitor = Monitor();
    ASSERT_TRUE(monitor);
    // A plugged interface goes behind the existing ones, and unplugged ones keep their index:
    // mouse 0, keyboard 1, so the pad is 2.
    bus_.Plug(Hid(kPad));
    bus_.Unplug(2);
    bus_.Unplug(0);  // already gone: no second removal
    const auto events = monitor->Take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ArrivalEvent::Kind::Added);
    EXPECT_EQ(events[0].path, kPad);
    EXPECT_EQ(events[1].kind, ArrivalEvent::Kind::Removed);
    EXPECT_EQ(events[1].path, kPad);
    EXPECT_EQ(monitor->Take(), std::vector<ArrivalEvent>{});
}

TEST_F(ArrivalsTest, AKeyboardUnpluggedBeforeItsTimeOrLeavingBeforeItArrivesNeverComes) {
    BusSpec plan;
    plan.interfaces = {Keyboard(kKeyboard), Keyboard(kPad)};
    plan.interfaces[0].arrivesAfter = 40ms;
    plan.interfaces[1].arrivesAfter = 40ms;
    plan.interfaces[1].leavesAfter = 20ms;
    // This replaces the plan from SetUp, but loaded_ still belongs to the first load, so the wait
    // below counts from the present.
    Start(plan);
    auto monitor = Monitor();
    ASSERT_TRUE(monitor);
    // Unplugging ahead of the 40 ms arrival cancels it, and as the keyboard was never present
    // there is no removal event either.
    bus_.Unplug(0);
    EXPECT_EQ(monitor->Wait(Clock::now() + 80ms), std::vector<ArrivalEvent>{});
    EXPECT_EQ(Enumerated(), 0);
}

}  // namespace
}  // namespace tessarin::sim::testing
