// frmMain's commands where the order of what the window shows matters: the newest line is
// selected after the user has closed a message box and at the end of every command, even when
// the user had selected another line.
#include <gtest/gtest.h>

#include <functional>

#include "app/frm_main.h"
#include "device/sim/sim_devices.h"
#include "support/recording_controls.h"

namespace tessarin {
namespace {

// A toolkit that remembers the list's selection at each message box and fires the timer at
// once when the window waits; a test may first have the user act during the wait.
struct Toolkit final : WindowHost {
    struct Group final : OptionGroup {
        int value;
        explicit Group(int v) : value(v) {}
        int Value() const override { return value; }
        void Select(int index) override { value = index; }
    };
    struct Button final : CommandButton {
        void SetEnabled(bool) override {}
    };
    struct Clock final : Timer {
        bool enabled = false;
        void SetInterval(int) override {}
        void SetEnabled(bool on) override { enabled = on; }
    };

    void Show() override {}
    void ShowMessageBox(const std::string&, const std::string& text) override {
        boxes.push_back({text, list.ListIndex(), list.ListCount(), ticks});
    }
    void DoEvents() override {
        if (duringWait) duringWait();
        if (tmrDelay.enabled) {
            ++ticks;
            form->tmrDelay_Timer();
        }
    }

    struct Box {
        std::string text;
        int selectedAtShow;
        int linesAtShow;
        int ticksAtShow;
    };
    std::function<void()> duringWait;
    int ticks = 0;
    Group kbType{6}, osPlatform{2};
    Button write, read;
    test::RecordingText textMsg;
    test::RecordingList list;
    Clock tmrDelay;
    std::vector<Box> boxes;
    frmMain* form = nullptr;
};

class FrmMainTest : public testing::Test {
protected:
    void Start(sim::BusSpec bus) {
        sim::Bus::Current().Reset(std::move(bus));
        form.Form_Load();
    }
    Toolkit t;
    frmMain form{FormControls{t.kbType, t.osPlatform, t.write, t.read, t.textMsg, t.list, t.tmrDelay, t},
                 ApiSystemLookup()};
    void SetUp() override { t.form = &form; }
};

TEST_F(FrmMainTest, AFailedSearchSelectsTheNewestLineOnlyAfterTheBoxIsClosed) {
    Start(sim::BusWith(1, false));
    form.Cmd_WriteConfiguration_Click();
    ASSERT_EQ(t.boxes.size(), 1u);
    EXPECT_EQ(t.boxes[0].text, " WriteConfiguration Failed ");
    // While the box is up the selection is still on the last entry's Result line, above the
    // value line " Device not found.".
    EXPECT_EQ(t.list.items.back(), " Device not found.");
    EXPECT_EQ(t.boxes[0].selectedAtShow, t.boxes[0].linesAtShow - 2);
    EXPECT_EQ(t.list.ListIndex(), t.list.ListCount() - 1);
}

TEST_F(FrmMainTest, EveryCommandEndsOnTheNewestLineWhateverTheUserSelected) {
    Start(sim::BusWith(1, true, 0x24));  // 0x24 is in no model's table
    form.Cmd_WriteConfiguration_Click();
    EXPECT_TRUE(t.boxes.empty());
    EXPECT_EQ(t.list.items.back(), " Feature Report Data:") << "value lines leave the selection alone";
    EXPECT_EQ(t.list.ListIndex(), t.list.ListCount() - 1);

    t.list.SetListIndex(0);  // the user looks at an earlier line
    form.Cmd_ReadConfiguration_Click();
    EXPECT_EQ(t.list.ListIndex(), t.list.ListCount() - 1);
    // The Write stored 0x68, which reads back; the buttons are the defaults again.
    EXPECT_TRUE(t.boxes.empty());

    // No search: the send fails and closes the handle, the receive has no handle to use.
    sim::Bus::Current().Unplug(1);
    t.duringWait = [&] { t.list.SetListIndex(0); };  // the user looks at an earlier line
    form.Cmd_ReadConfiguration_Click();
    ASSERT_EQ(t.boxes.size(), 1u);
    EXPECT_EQ(t.boxes[0].text, " Read OSPlatformand & KeyboardType Failed ");
    EXPECT_EQ(t.boxes[0].selectedAtShow, 0) << "nothing selected the newest line before the box";
    EXPECT_EQ(t.list.items.end()[-2], "CloseHandle (HIDHandle)");
    EXPECT_EQ(t.list.ListIndex(), t.list.ListCount() - 1);
    form.Form_Unload();
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
    EXPECT_TRUE(sim::Bus::Current().Violations().empty());
}

TEST_F(FrmMainTest, AWriteWhoseTransferFailedShowsItsBoxAfterTheWaitAndBeforeTheNewestLine) {
    Start(sim::BusWith(1, true));
    form.Cmd_WriteConfiguration_Click();
    ASSERT_TRUE(t.boxes.empty());
    sim::Bus::Current().Unplug(1);
    t.duringWait = [&] { t.list.SetListIndex(0); };
    const int ticks = t.ticks;
    form.Cmd_WriteConfiguration_Click();
    ASSERT_EQ(t.boxes.size(), 1u);
    EXPECT_EQ(t.boxes[0].text, " WriteConfiguration Failed ");
    EXPECT_EQ(t.boxes[0].ticksAtShow, ticks + 1) << "after the settle delay";
    EXPECT_EQ(t.boxes[0].selectedAtShow, 0) << "before the newest line is selected";
    EXPECT_EQ(t.list.ListIndex(), t.list.ListCount() - 1);
    EXPECT_EQ(t.list.items.end()[-2], "CloseHandle (HIDHandle)") << "the failed transfer adds no line of its own";
    EXPECT_FALSE(form.DeviceDetected());
}

// An operator configures keyboards one after the other with the window open.
TEST_F(FrmMainTest, AKeyboardPluggedInAfterTheFirstWasUnpluggedIsConfiguredWithoutRestarting) {
    Start(sim::BusWith(1, true));
    form.Cmd_WriteConfiguration_Click();
    sim::Bus::Current().Unplug(1);
    // The next one, of the same model on the same port, gets the same path; it holds 0x24.
    sim::Bus::Current().Plug(sim::ConfigurableKeyboard(0x24));
    t.kbType.value = 2;                   // ZL-A3, with Windows: 0x62
    form.Cmd_WriteConfiguration_Click();  // the old handle fails: the box, and the handle is closed
    ASSERT_EQ(t.boxes.size(), 1u);
    EXPECT_EQ(t.boxes[0].text, " WriteConfiguration Failed ");
    form.Cmd_WriteConfiguration_Click();  // searches again and finds the new keyboard
    t.kbType.value = 6;
    t.osPlatform.value = 0;
    form.Cmd_ReadConfiguration_Click();
    EXPECT_EQ(t.boxes.size(), 1u) << "the second keyboard took the Write and answered the Read";
    EXPECT_EQ(t.kbType.value, 2);
    EXPECT_EQ(t.osPlatform.value, 2);
    const std::vector<sim::KeyboardState> keyboards = sim::Bus::Current().Keyboards();
    ASSERT_EQ(keyboards.size(), 2u);
    EXPECT_EQ(keyboards[0].config, 0x68);
    EXPECT_EQ(keyboards[1].config, 0x62);
    EXPECT_TRUE(form.DeviceDetected());
    form.Form_Unload();
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
    EXPECT_TRUE(sim::Bus::Current().Violations().empty());
}

}  // namespace
}  // namespace tessarin
