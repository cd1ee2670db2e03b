// The keyboard in the native window: the table's tab order, arrows within a frame, Space and
// Enter on the command buttons, the focus mark and the focus on activation; and where the window
// opens and how it is shown. Focus and work area are the desktop's: these run alone (RUN_SERIAL).
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/window_placement.h"
#include "support/documented_layout.h"
#include "win32_fixture.h"

namespace tessarin::test {
namespace {

TEST_F(Win32WindowTest, TabOrderFollowsTheTableAndTheListHasTheFocusAtStart) {
    Win32Form& form = Open(Bus(1, false));
    EXPECT_EQ(GetFocus(), form.Control(ControlId::lstResults));

    // The Z order of the children is the table's tab order, every control included.
    std::vector<const layout::Control*> byTab;
    for (const auto& c : layout::kControls) byTab.push_back(&c);
    std::sort(byTab.begin(), byTab.end(), [](auto* a, auto* b) { return a->tabIndex < b->tabIndex; });
    HWND child = GetWindow(form.Window(), GW_CHILD);
    for (const auto* c : byTab) {
        EXPECT_EQ(child, form.ControlAt(PlaceOf(*c))) << "expected " << ControlName(*c) << " next in Z order";
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr);

    // Tab visits each stop once, entering each group at its selected button.
    const HWND expected[] = {form.Control(ControlId::Cmd_ReadConfiguration),
                             form.Control(ControlId::Cmd_WriteConfiguration),
                             form.Control(ControlId::OptionKBType, 6),
                             form.Control(ControlId::OptionOSPlatform, 2),
                             form.Control(ControlId::Text_Msg),
                             form.Control(ControlId::lstResults)};
    for (const HWND next : expected) {
        Press(VK_TAB);
        EXPECT_EQ(GetFocus(), next);
    }
}

TEST_F(Win32WindowTest, ArrowKeysMoveTheSelectionWithinAFrameOnly) {
    Win32Form& form = Open(Bus(1, false));
    SetFocus(form.Control(ControlId::OptionKBType, 6));
    Press(VK_DOWN);  // past the last button of the frame: back to its first
    EXPECT_EQ(GetFocus(), form.Control(ControlId::OptionKBType, 0));
    EXPECT_EQ(form.Selection(OptionGroupName::OptionKBType), 0);
    Press(VK_DOWN);
    EXPECT_EQ(form.Selection(OptionGroupName::OptionKBType), 1);
    Press(VK_UP);
    Press(VK_UP);
    EXPECT_EQ(form.Selection(OptionGroupName::OptionKBType), 6);
    EXPECT_EQ(form.Selection(OptionGroupName::OptionOSPlatform), 2);

    // Tab then enters the other frame at its own selection, whatever was chosen before.
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), form.Control(ControlId::OptionOSPlatform, 2));
}

TEST_F(Win32WindowTest, SpaceAndEnterPressTheFocusedCommandButton) {
    Win32Form& form = Open(Bus(1, false));
    SetFocus(form.Control(ControlId::Cmd_WriteConfiguration));
    Press(VK_SPACE);
    ASSERT_EQ(form.MessageBoxes().size(), 1u);
    EXPECT_EQ(form.MessageBoxes()[0].record.text, " WriteConfiguration Failed ");
    // The button that started the command has the focus back once it has ended.
    EXPECT_EQ(GetFocus(), form.Control(ControlId::Cmd_WriteConfiguration));

    SetFocus(form.Control(ControlId::Cmd_ReadConfiguration));
    Press(VK_RETURN);
    ASSERT_EQ(form.MessageBoxes().size(), 2u);
    EXPECT_EQ(form.MessageBoxes()[1].record.text, " ReadConfiguration Failed ");
}

TEST_F(Win32WindowTest, TheFocusedControlShowsItsMarkFromTheStart) {
    Win32Form& form = Open(Bus(1, false));
    // The mark would otherwise wait for a first key press.
    for (const auto& c : layout::kControls) {
        const LRESULT state = SendMessageA(form.ControlAt(PlaceOf(c)), WM_QUERYUISTATE, 0, 0);
        EXPECT_EQ(state & UISF_HIDEFOCUS, 0) << ControlName(c);
    }
}

TEST_F(Win32WindowTest, TheFocusComesBackToItsControlWhenTheWindowIsActivatedAgain) {
    Win32Form& form = Open(Bus(1, false));
    SetFocus(form.Control(ControlId::OptionOSPlatform, 2));
    const HWND other = CreateWindowExA(0, "STATIC", "another program", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                       nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    form.PumpPending();
    ASSERT_NE(GetActiveWindow(), form.Window());
    SetActiveWindow(form.Window());
    form.PumpPending();
    EXPECT_EQ(GetFocus(), form.Control(ControlId::OptionOSPlatform, 2));
    DestroyWindow(other);
}

struct Placement {
    ScreenRect frame;     // where the window is
    ScreenRect design;    // where its client area at the design place would put it
    ScreenRect workArea;  // of the screen it is on
};

Placement PlacementOf(const Win32Form& form) {
    RECT r{};
    GetWindowRect(form.Window(), &r);
    POINT origin{0, 0};
    ClientToScreen(form.Window(), &origin);
    const int dpi = static_cast<int>(form.Dpi());
    const int dx = documented::Pixels(documented::kWindow.left, dpi) - origin.x;
    const int dy = documented::Pixels(documented::kWindow.top, dpi) - origin.y;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoA(MonitorFromWindow(form.Window(), MONITOR_DEFAULTTONEAREST), &info);
    return {{r.left, r.top, r.right, r.bottom},
            {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy},
            {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom}};
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

constexpr char kSmallScreenResult[] = "TESSARIN_SMALL_SCREEN_RESULT";

// On this screen, and again (under Wine) in an 800 x 600 virtual desktop, which the design place
// overhangs on the right and at the bottom as a 1280-pixel screen at 144 dpi does.
TEST_F(Win32WindowTest, TheWindowOpensAtItsDesignPlaceOnlyWhereItFitsTheWorkArea) {
    Win32Form& form = Open(Bus(1, false));
    const Placement placed = PlacementOf(form);
    EXPECT_EQ(placed.frame, PlaceInside(placed.design, placed.workArea));

    char resultFile[MAX_PATH] = {};
    if (GetEnvironmentVariableA(kSmallScreenResult, resultFile, MAX_PATH) > 0) {
        EXPECT_NE(placed.frame, placed.design) << "the design place fits this screen: the case shows nothing";
        EXPECT_LE(placed.frame.right, placed.workArea.right);
        EXPECT_EQ(placed.frame.top, placed.workArea.top) << "taller than the work area: the caption stays inside";
        std::ofstream(resultFile) << (HasFailure() ? "failed" : "passed");
        return;
    }
    if (!UnderWine()) GTEST_SKIP() << "the small screen is a virtual desktop of Wine's";

    char self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string result = std::string(temp) + "tessarin-small-screen-" + std::to_string(GetCurrentProcessId());
    DeleteFileA(result.c_str());
    std::string command = std::string("explorer.exe /desktop=tessarin-small,800x600 \"") + self +
                          "\" --gtest_filter=Win32WindowTest.TheWindowOpensAtItsDesignPlaceOnlyWhereItFitsTheWorkArea";
    ASSERT_TRUE(SetEnvironmentVariableA(kSmallScreenResult, result.c_str()));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableA(kSmallScreenResult, nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    std::ifstream in(result);
    std::string outcome;
    in >> outcome;
    in.close();
    DeleteFileA(result.c_str());
    EXPECT_EQ(outcome, "passed") << "in the 800 x 600 desktop (its output is above)";
}

TEST(Win32ShowCommand, TheWindowIsShownAsItsStarterAsked) {
    sim::Bus::Current().Reset(Bus(1, false));
    Win32Form form(ApiSystemLookup(), Win32Form::MessageBoxMode::AnswerOk, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(form.Load());
    form.PumpPending();
    EXPECT_TRUE(IsIconic(form.Window()));
    EXPECT_NE(GetActiveWindow(), form.Window());
    sim::Bus::Current().Reset({});
}

// The program's own start: this test program started again with a show command in its
// STARTUPINFO, whose child then checks that the window honours it.
TEST(Win32ShowCommand, TheProgramTakesItsShowCommandFromItsStart) {
    if (GetEnvironmentVariableA("TESSARIN_EXPECT_MINIMIZED", nullptr, 0) > 0) {
        EXPECT_EQ(Win32Form::StartupShowCommand(), SW_SHOWMINNOACTIVE);
        sim::Bus::Current().Reset(Bus(1, false));
        Win32Form form(ApiSystemLookup(), Win32Form::MessageBoxMode::AnswerOk, Win32Form::StartupShowCommand());
        ASSERT_TRUE(form.Load());
        EXPECT_TRUE(IsIconic(form.Window()));
        return;
    }
    char self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    std::string command =
        std::string("\"") + self + "\" --gtest_filter=Win32ShowCommand.TheProgramTakesItsShowCommandFromItsStart";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(SetEnvironmentVariableA("TESSARIN_EXPECT_MINIMIZED", "1"));
    const BOOL started =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableA("TESSARIN_EXPECT_MINIMIZED", nullptr);
    ASSERT_TRUE(started);
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(exitCode, 0u) << "the started program's window was not shown as asked";
}

}  // namespace
}  // namespace tessarin::test
