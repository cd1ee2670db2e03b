// What the window does the same way on every toolkit: its state after Load, exclusive option
// groups, the failure boxes, the waits (clicks ignored, a close that ends them) and a Write
// that a Read brings back.
#include "support/form_session_test.h"

#include <algorithm>

#include "device/device_operations.h"

namespace tessarin::test {

using G = OptionGroupName;

FormSession& FormSessionTest::Open(sim::BusSpec bus) {
    session_.reset();  // one frmMain at a time
    sim::Bus::Current().Reset(std::move(bus));
    session_ = GetParam().make(ApiSystemLookup());
    session_->Load();
    return *session_;
}

void FormSessionTest::TearDown() {
    session_.reset();
    sim::Bus::Current().Reset({});
}

namespace {

int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

int CallCount(const std::string& function) {
    int count = 0;
    for (const sim::CallRecord& call : sim::Bus::Current().Calls()) count += call.function == function;
    return count;
}

std::vector<int> One(int index) { return index < 0 ? std::vector<int>{} : std::vector<int>{index}; }

// The selections, and the buttons shown checked where the toolkit has them.
void ExpectSelected(const SessionFactory& factory, const FormSession& session, int kbType, int osPlatform) {
    EXPECT_EQ(session.Selection(G::OptionKBType), kbType);
    EXPECT_EQ(session.Selection(G::OptionOSPlatform), osPlatform);
    if (!factory.checkedButtons) return;
    EXPECT_EQ(factory.checkedButtons(G::OptionKBType), One(kbType));
    EXPECT_EQ(factory.checkedButtons(G::OptionOSPlatform), One(osPlatform));
}

}  // namespace

TEST_P(FormSessionTest, LoadShowsTheInitialSelectionAnEmptyLogAndEnabledButtons) {
    FormSession& s = Open(sim::BusWith(1, false));
    ExpectSelected(GetParam(), s, 6, 2);
    EXPECT_TRUE(s.LogLines().empty());
    EXPECT_EQ(s.SelectedLogIndex(), -1);
    EXPECT_EQ(s.TextMsg(), "");
    EXPECT_TRUE(s.MessageBoxes().empty());
    EXPECT_FALSE(s.Form().Unloaded());
    EXPECT_TRUE(Buttons().write);
    EXPECT_TRUE(Buttons().read);
    if (GetParam().window) {
        EXPECT_EQ(GetParam().window(), WindowState::Shown);
    }
}

TEST_P(FormSessionTest, EachFrameIsOneExclusiveGroupThatCanBeLeftEmpty) {
    FormSession& s = Open(sim::BusWith(1, false));
    struct Step {
        G group;
        int index;
        int kbType, osPlatform;  // selections expected after the step
    };
    const Step steps[] = {
        {G::OptionKBType, 1, 1, 2},       {G::OptionOSPlatform, 0, 1, 0},   {G::OptionOSPlatform, -1, 1, -1},
        {G::OptionOSPlatform, 2, 1, 2},   {G::OptionKBType, 2, 2, 2},       {G::OptionOSPlatform, 0, 2, 0},
        {G::OptionKBType, -1, -1, 0},     {G::OptionKBType, 5, 5, 0},       {G::OptionKBType, 3, 3, 0},
        {G::OptionOSPlatform, -1, 3, -1}, {G::OptionOSPlatform, -1, 3, -1}, {G::OptionOSPlatform, 1, 3, 1},
    };
    for (const Step& step : steps) {
        s.SelectOption(step.group, step.index);
        SCOPED_TRACE(testing::Message() << "select " << step.index << " in "
                                        << (step.group == G::OptionKBType ? "OptionKBType" : "OptionOSPlatform"));
        ExpectSelected(GetParam(), s, step.kbType, step.osPlatform);
    }
}

TEST_P(FormSessionTest, AFailedCommandShowsItsBoxAndEndsOnTheNewestLine) {
    struct Case {
        const char* what;
        bool keyboard;
        std::vector<std::uint8_t> answer;  // the keyboard's answer to a Read, when not its own
        std::vector<bool> writes;          // the commands, in order: Write or Read
        std::vector<std::string> boxes;
        int deviceNotFound;  // searches that found no keyboard
    };
    const Case cases[] = {
        {"no keyboard", false, {}, {true, false}, {" WriteConfiguration Failed ", " ReadConfiguration Failed "}, 2},
        {"an answer no model has",
         true,
         {0x00, 0xB1, 0xFF, 0x24},
         {false},
         {" Read OSPlatformand & KeyboardType Failed "},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::BusSpec bus = sim::BusWith(2, c.keyboard);
        if (!c.answer.empty()) bus.interfaces.back().keyboard->answer = c.answer;
        FormSession& s = Open(std::move(bus));
        for (const bool write : c.writes) write ? s.ClickWrite() : s.ClickRead();

        const std::vector<MessageBoxRecord> boxes = s.MessageBoxes();
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].title, "Error Message");
            EXPECT_EQ(boxes[i].text, c.boxes[i]);
            EXPECT_EQ(boxes[i].buttons, std::vector<std::string>{"OK"});
            EXPECT_EQ(boxes[i].icon, "none");
        }
        // Each command went on after OK: its last step selected the newest line, the buttons
        // are back, and a Read that could not decode left the selection as it was.
        const std::vector<std::string> lines = s.LogLines();
        EXPECT_EQ(Count(lines, " Device not found."), c.deviceNotFound);
        EXPECT_EQ(s.SelectedLogIndex(), static_cast<int>(lines.size()) - 1);
        EXPECT_TRUE(Buttons().write);
        EXPECT_TRUE(Buttons().read);
        ExpectSelected(GetParam(), s, 6, 2);
    }
}

TEST_P(FormSessionTest, ClicksDuringAWaitAreIgnored) {
    FormSession& s = Open(sim::BusWith(1, true));
    int arms = 0;
    s.OnTimerArmed([&](int arm) {
        arms = arm;
        if (arm > 3) return;  // a window that took the clicks would start command after command
        EXPECT_FALSE(Buttons().write) << "wait " << arm;
        EXPECT_FALSE(Buttons().read) << "wait " << arm;
        // A second command inside the wait would overwrite ConfigReport: it must not start.
        s.ClickWrite();
        s.ClickRead();
    });
    s.ClickWrite();  // the search, one transfer, one wait
    s.ClickRead();   // two transfers, two waits

    EXPECT_EQ(arms, 3);
    // Only the commands' own transfers reached the keyboard.
    const auto& reports = sim::Bus::Current().FeatureReports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports[0].set);
    EXPECT_TRUE(reports[1].set);
    EXPECT_FALSE(reports[2].set);
    EXPECT_TRUE(s.MessageBoxes().empty());
    ExpectSelected(GetParam(), s, 6, 2);
    EXPECT_TRUE(Buttons().write);
    EXPECT_TRUE(Buttons().read);
}

// With the keyboard still to be found (the Read searches first), and with it found and open.
TEST_P(FormSessionTest, CloseDuringAWaitUnloadsOnceAndEndsTheWaitAndTheCommand) {
    for (const bool foundBefore : {false, true}) {
        SCOPED_TRACE(foundBefore ? "keyboard found by a Write" : "keyboard found by the Read");
        FormSession& s = Open(sim::BusWith(1, true));
        if (foundBefore) {
            s.ClickWrite();  // finds the keyboard and keeps its handle open
            ASSERT_TRUE(s.Form().DeviceDetected());
        }
        const sim::Bus& bus = sim::Bus::Current();
        const std::size_t transfers = bus.FeatureReports().size();
        int hooks = 0;
        int closesInWait = -1;
        s.OnTimerArmed([&](int) {
            ++hooks;
            closesInWait = CallCount("CloseHandle");
            s.Close();
        });
        s.ClickRead();

        EXPECT_EQ(hooks, 1) << "the Read went on to a second wait after the close";
        EXPECT_TRUE(s.Form().Unloaded());
        if (GetParam().window) {
            EXPECT_EQ(GetParam().window(), GetParam().afterClose);
        }
        // The Read stopped in its first wait: its request went out, nothing came back.
        ASSERT_EQ(bus.FeatureReports().size(), transfers + 1);
        EXPECT_TRUE(bus.FeatureReports().back().set);
        EXPECT_EQ(CallCount("CloseHandle"), closesInWait + 1);
        EXPECT_EQ(Count(s.LogLines(), "CloseHandle (HIDHandle)"), 1);
        EXPECT_EQ(bus.OpenHandles(), 0);
        EXPECT_TRUE(bus.Violations().empty());

        // A closed window takes no more commands and does not unload twice.
        s.Close();
        s.ClickWrite();
        s.ClickRead();
        EXPECT_EQ(CallCount("CloseHandle"), closesInWait + 1);
        EXPECT_EQ(bus.FeatureReports().size(), transfers + 1);
        EXPECT_EQ(Count(s.LogLines(), "CloseHandle (HIDHandle)"), 1);
        EXPECT_TRUE(bus.Violations().empty());
    }
}

// The window's log and state read back after it is gone, as the runners read them.
TEST_P(FormSessionTest, AWriteIsReadBackAndTheWindowReadsBackAfterItsClose) {
    FormSession& s = Open(sim::BusWith(1, true));  // the keyboard holds 0x62
    s.ClickRead();
    ExpectSelected(GetParam(), s, 2, 2);  // "ZL-A3" for "Windows"

    s.SelectOption(G::OptionKBType, 3);
    s.ClickWrite();
    EXPECT_EQ(sim::Bus::Current().Keyboards().at(0).config, 0x63);  // "ZL-B1" for "Windows"
    EXPECT_EQ(s.TextMsg().substr(0, 9), "A1 FF 63 ");

    s.SelectOption(G::OptionKBType, 0);
    s.SelectOption(G::OptionOSPlatform, 0);
    s.ClickRead();
    ExpectSelected(GetParam(), s, 3, 2);
    EXPECT_TRUE(s.MessageBoxes().empty());

    s.ClickWrite();  // Text_Msg shows the request again
    s.Close();
    EXPECT_TRUE(s.Form().Unloaded());
    const std::vector<std::string> lines = s.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "  Result = The operation completed successfully.");
    EXPECT_EQ(lines[lines.size() - 2], "CloseHandle (HIDHandle)");
    EXPECT_EQ(s.SelectedLogIndex(), static_cast<int>(lines.size()) - 1);
    EXPECT_EQ(s.Selection(G::OptionKBType), 3);
    EXPECT_EQ(s.Selection(G::OptionOSPlatform), 2);
    EXPECT_EQ(s.TextMsg().substr(0, 9), "A1 FF 63 ");
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
    EXPECT_TRUE(sim::Bus::Current().Violations().empty());
}

}  // namespace tessarin::test
