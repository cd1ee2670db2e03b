// frmMain's commands where the order of what the window shows matters: the newest line is
// selected after the user has closed a message box and at the end of every command, even when
// the user had selected another line.
#include <gtest/gtest.h>

#include "app/frm_main.h"
#include "device/sim/sim_devices.h"
#include "support/recording_controls.h"

namespace tessarin {
namespace {

// A toolkit that remembers the list's selection at each message box and fires the timer at
// once when the window waits.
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
        boxes.push_back({text, list.ListIndex(), list.ListCount()});
    }
    void DoEvents() override {
        if (tmrDelay.enabled) form->tmrDelay_Timer();
    }

    struct Box {
        std::string text;
        int selectedAtShow;
        int linesAtShow;
    };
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

    sim::Bus::Current().Unplug(1);
    t.list.SetListIndex(0);
    form.Cmd_ReadConfiguration_Click();  // no search: the keyboard stays detected; both transfers fail
    ASSERT_EQ(t.boxes.size(), 1u);
    EXPECT_EQ(t.boxes[0].text, " Read OSPlatformand & KeyboardType Failed ");
    EXPECT_EQ(t.boxes[0].selectedAtShow, 0) << "nothing selected the newest line before the box";
    EXPECT_EQ(t.list.ListIndex(), t.list.ListCount() - 1);
    form.Form_Unload();
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
    EXPECT_TRUE(sim::Bus::Current().Violations().empty());
}

}  // namespace
}  // namespace tessarin
