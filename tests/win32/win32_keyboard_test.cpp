// The keyboard in the native window: the table's tab order, arrows within a frame, Space and
// Enter on the command buttons. The focus is the desktop's, so these run alone (RUN_SERIAL).
#include <algorithm>
#include <string>
#include <vector>

#include "win32_fixture.h"

namespace tessarin::test {
namespace {

TEST_F(Win32WindowTest, TabOrderFollowsTheTableAndTheListHasTheFocusAtStart) {
    Win32Form& form = Open(Bus(1, false));
    EXPECT_EQ(GetFocus(), form.Control("lstResults"));

    // The Z order of the children is the table's tab order, every control included.
    std::vector<const layout::Control*> byTab;
    for (const auto& c : layout::kControls) byTab.push_back(&c);
    std::sort(byTab.begin(), byTab.end(), [](auto* a, auto* b) { return a->tabIndex < b->tabIndex; });
    HWND child = GetWindow(form.Window(), GW_CHILD);
    for (const auto* c : byTab) {
        EXPECT_EQ(child, form.Control(c->name, c->index)) << "expected " << ControlName(*c) << " next in Z order";
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr);

    // Tab visits each stop once, entering each group at its selected button.
    const HWND expected[] = {form.Control("Cmd_ReadConfiguration"), form.Control("Cmd_WriteConfiguration"),
                             form.Control("OptionKBType", 6), form.Control("OptionOSPlatform", 2),
                             form.Control("Text_Msg"), form.Control("lstResults")};
    for (const HWND next : expected) {
        Press(VK_TAB);
        EXPECT_EQ(GetFocus(), next);
    }
}

TEST_F(Win32WindowTest, ArrowKeysMoveTheSelectionWithinAFrameOnly) {
    Win32Form& form = Open(Bus(1, false));
    SetFocus(form.Control("OptionKBType", 6));
    Press(VK_DOWN);  // past the last button of the frame: back to its first
    EXPECT_EQ(GetFocus(), form.Control("OptionKBType", 0));
    EXPECT_EQ(form.Selection(OptionGroupName::OptionKBType), 0);
    Press(VK_DOWN);
    EXPECT_EQ(form.Selection(OptionGroupName::OptionKBType), 1);
    Press(VK_UP);
    Press(VK_UP);
    EXPECT_EQ(form.Selection(OptionGroupName::OptionKBType), 6);
    EXPECT_EQ(form.Selection(OptionGroupName::OptionOSPlatform), 2);

    // Tab then enters the other frame at its own selection, whatever was chosen before.
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), form.Control("OptionOSPlatform", 2));
}

TEST_F(Win32WindowTest, SpaceAndEnterPressTheFocusedCommandButton) {
    Win32Form& form = Open(Bus(1, false));
    SetFocus(form.Control("Cmd_WriteConfiguration"));
    Press(VK_SPACE);
    ASSERT_EQ(form.MessageBoxes().size(), 1u);
    EXPECT_EQ(form.MessageBoxes()[0].record.text, " WriteConfiguration Failed ");
    // The button that started the command has the focus back once it has ended.
    EXPECT_EQ(GetFocus(), form.Control("Cmd_WriteConfiguration"));

    SetFocus(form.Control("Cmd_ReadConfiguration"));
    Press(VK_RETURN);
    ASSERT_EQ(form.MessageBoxes().size(), 2u);
    EXPECT_EQ(form.MessageBoxes()[1].record.text, " ReadConfiguration Failed ");
}

}  // namespace
}  // namespace tessarin::test
