// The commands through the native window: its message boxes, the settle delay on the real
// timer, events during a wait, a long log, and the interactive program's end.
#include <algorithm>
#include <string>
#include <vector>

#include "app/headless/headless_session.h"
#include "app/win32/win32_session.h"
#include "win32_fixture.h"

namespace tessarin::test {
namespace {

int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

TEST_F(Win32WindowTest, FailureBoxesAreModalTitledAndHaveOnlyOk) {
    Win32Form& form = Open(Bus(2, false));
    Click(ControlId::Cmd_WriteConfiguration);
    Click(ControlId::Cmd_ReadConfiguration);

    const auto& boxes = form.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    const char* texts[] = {" WriteConfiguration Failed ", " ReadConfiguration Failed "};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(boxes[i].record.title, "Error Message");
        EXPECT_EQ(boxes[i].record.text, texts[i]);
        EXPECT_EQ(boxes[i].record.buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(boxes[i].record.icon, "none");
        EXPECT_TRUE(boxes[i].ownedByForm);
        EXPECT_TRUE(boxes[i].formDisabled);
    }
    // Both searches are in the list, and after OK its last line is selected.
    const auto lines = form.LogLines();
    EXPECT_EQ(Count(lines, " Device not found."), 2);
    EXPECT_EQ(form.SelectedLogIndex(), static_cast<int>(lines.size()) - 1);
    EXPECT_EQ(SendMessageA(form.Control(ControlId::lstResults), LB_GETCURSEL, 0, 0),
              static_cast<LRESULT>(lines.size()) - 1);
    EXPECT_TRUE(form.ButtonEnabled(ControlId::Cmd_WriteConfiguration));
    EXPECT_TRUE(form.ButtonEnabled(ControlId::Cmd_ReadConfiguration));
}

TEST_F(Win32WindowTest, TheAmpersandOfTheDecodingFailureIsShownAsWritten) {
    sim::BusSpec bus = Bus(0, true);
    bus.interfaces[0].keyboard->answer = std::vector<std::uint8_t>{0x00, 0xB1, 0xFF, 0x24};
    Win32Form& form = Open(std::move(bus));
    Click(ControlId::Cmd_ReadConfiguration);
    ASSERT_EQ(form.MessageBoxes().size(), 1u);
    EXPECT_EQ(form.MessageBoxes()[0].record.text, " Read OSPlatformand & KeyboardType Failed ");
    EXPECT_TRUE(form.MessageBoxes()[0].textAsWritten);
    // Decoding failed: the selection stays as it was.
    EXPECT_EQ(form.Selection(OptionGroupName::OptionKBType), 6);
    EXPECT_EQ(form.Selection(OptionGroupName::OptionOSPlatform), 2);
}

TEST_F(Win32WindowTest, ASettleDelayNeverEndsBeforeItsHundredMilliseconds) {
    Win32Form& form = Open(Bus(1, true));
    Click(ControlId::Cmd_ReadConfiguration);
    Click(ControlId::Cmd_WriteConfiguration);

    // The Read decoded the keyboard's 0x62: "Windows" and "ZL-A3".
    EXPECT_EQ(form.Selection(OptionGroupName::OptionOSPlatform), 2);
    EXPECT_EQ(form.Selection(OptionGroupName::OptionKBType), 2);
    ASSERT_EQ(form.Ticks().size(), 3u);  // two for the Read, one for the Write
    for (const auto& tick : form.Ticks()) EXPECT_GE(tick.firedAt - tick.armedAt, 100000) << "microseconds";
    EXPECT_TRUE(form.MessageBoxes().empty());
}

TEST_F(Win32WindowTest, ClosingDuringAWaitEndsTheCommandAndClosesTheKeyboardOnce) {
    Win32Form& form = Open(Bus(1, true));
    bool closedInWait = false;
    form.OnTimerArmed([&](int arm) {
        if (arm != 1) return;
        closedInWait = true;
        SendMessageA(form.Window(), WM_CLOSE, 0, 0);
    });
    Click(ControlId::Cmd_ReadConfiguration);
    form.PumpPending();

    EXPECT_TRUE(closedInWait);
    EXPECT_TRUE(form.Gone());
    EXPECT_TRUE(form.Form().Unloaded());
    const auto lines = form.LogLines();
    EXPECT_EQ(Count(lines, "CloseHandle (HIDHandle)"), 1);
    // The Read stopped in its first wait: one transfer out, none back.
    const auto& reports = sim::Bus::Current().FeatureReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].set);
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
    EXPECT_TRUE(sim::Bus::Current().Violations().empty());
}

TEST_F(Win32WindowTest, TheEndOfTheSessionUnloadsAsACloseDoes) {
    Win32Form& form = Open(Bus(0, true));
    Click(ControlId::Cmd_WriteConfiguration);
    ASSERT_EQ(sim::Bus::Current().OpenHandles(), 1);
    SendMessageA(form.Window(), WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(form.Form().Unloaded());
    EXPECT_EQ(Count(form.LogLines(), "CloseHandle (HIDHandle)"), 1);
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
}

TEST_F(Win32WindowTest, ClicksDuringAWaitAreIgnored) {
    Win32Form& form = Open(Bus(1, true));
    bool disabledInWait = false;
    form.OnTimerArmed([&](int arm) {
        if (arm != 1) return;
        disabledInWait = !form.ButtonEnabled(ControlId::Cmd_WriteConfiguration) &&
                         !form.ButtonEnabled(ControlId::Cmd_ReadConfiguration);
        Click(ControlId::Cmd_WriteConfiguration);
        Click(ControlId::Cmd_ReadConfiguration);
    });
    Click(ControlId::Cmd_ReadConfiguration);

    EXPECT_TRUE(disabledInWait);
    // Only the Read's own send and receive reached the keyboard.
    ASSERT_EQ(sim::Bus::Current().FeatureReports().size(), 2u);
    EXPECT_TRUE(sim::Bus::Current().FeatureReports()[0].set);
    EXPECT_FALSE(sim::Bus::Current().FeatureReports()[1].set);
    EXPECT_TRUE(form.ButtonEnabled(ControlId::Cmd_WriteConfiguration));
    EXPECT_TRUE(form.ButtonEnabled(ControlId::Cmd_ReadConfiguration));
}

// A search over hundreds of interfaces: the native list holds the very lines of the headless
// one, selects the same last line and has scrolled it into view.
TEST_F(Win32WindowTest, ALongSearchLogsAsTheHeadlessWindowDoes) {
    const sim::BusSpec bus = Bus(400, true);
    sim::Bus::Current().Reset(bus);
    HeadlessSession headless(ApiSystemLookup());
    headless.Load();
    headless.ClickWrite();
    headless.ClickRead();

    Win32Form& form = Open(bus);
    Click(ControlId::Cmd_WriteConfiguration);
    Click(ControlId::Cmd_ReadConfiguration);

    const auto lines = form.LogLines();
    ASSERT_GT(lines.size(), 14000u);
    EXPECT_EQ(lines, headless.LogLines());
    EXPECT_EQ(form.SelectedLogIndex(), headless.SelectedLogIndex());
    EXPECT_EQ(form.TextMsg(), headless.TextMsg());
    const HWND list = form.Control(ControlId::lstResults);
    const auto last = static_cast<LRESULT>(lines.size()) - 1;
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), last);
    RECT inside{};
    GetClientRect(list, &inside);
    const LRESULT rowHeight = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
    ASSERT_GT(rowHeight, 0);
    const LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
    EXPECT_LE(top, last);
    EXPECT_GT(top + inside.bottom / rowHeight, last) << "the last line is below the visible rows";
}

// A device path of 5,008 characters: the list holds it whole, as the headless one does, also
// after the window has gone (the ANSI list messages lost the whole log on such a line).
TEST_F(Win32WindowTest, ALineOfThousandsOfCharactersIsKeptWhole) {
    sim::BusSpec bus = Bus(1, true);
    std::string& path = bus.interfaces.back().path;
    path.insert(path.find("#{"), std::string(5008 - path.size(), 'p'));
    ASSERT_EQ(path.size(), 5008u);
    sim::Bus::Current().Reset(bus);
    HeadlessSession headless(ApiSystemLookup());
    headless.Load();
    headless.ClickRead();

    Win32Form& form = Open(bus);
    Click(ControlId::Cmd_ReadConfiguration);
    const auto lines = form.LogLines();
    EXPECT_EQ(lines, headless.LogLines());
    EXPECT_GE(Count(lines, "    " + path), 1) << "the path is not in the list whole";
    EXPECT_EQ(form.TextMsg(), headless.TextMsg());

    SendMessageA(form.Window(), WM_CLOSE, 0, 0);
    form.PumpPending();
    ASSERT_TRUE(form.Gone());
    auto closed = headless.LogLines();
    const auto atClose = form.LogLines();
    ASSERT_GT(atClose.size(), closed.size());
    EXPECT_TRUE(std::equal(closed.begin(), closed.end(), atClose.begin()));
}

// The same road through the FormSession that the runners use.
TEST(Win32Session, ReadsBackAfterTheWindowIsGone) {
    sim::Bus::Current().Reset(Bus(1, true));
    auto session = MakeWin32Session(ApiSystemLookup());
    session->Load();
    session->SelectOption(OptionGroupName::OptionKBType, 3);
    session->ClickWrite();
    session->Close();
    EXPECT_TRUE(session->Form().Unloaded());
    const auto lines = session->LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "  Result = The operation completed successfully.");
    EXPECT_EQ(lines[lines.size() - 2], "CloseHandle (HIDHandle)");
    EXPECT_EQ(session->SelectedLogIndex(), static_cast<int>(lines.size()) - 1);
    EXPECT_EQ(session->Selection(OptionGroupName::OptionKBType), 3);
    EXPECT_EQ(session->TextMsg().substr(0, 9), "A1 FF 63 ");  // ZL-B1 for Windows
    EXPECT_EQ(sim::Bus::Current().Keyboards().at(0).config, 0x63);
    sim::Bus::Current().Reset({});
}

// Thread timers stand in for the user of the interactive program: a click on Read, then the
// close while it waits. Only this thread's window counts: other tests run windows at once.
int userStep = 0;

BOOL CALLBACK KeepIfForm(HWND window, LPARAM found) {
    char windowClass[32] = {};
    GetClassNameA(window, windowClass, sizeof windowClass);
    if (std::string(windowClass) != "TessarinFrmMain") return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND ThisThreadsForm() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &KeepIfForm, reinterpret_cast<LPARAM>(&found));
    return found;
}

void CALLBACK ActAsUser(HWND, UINT, UINT_PTR, DWORD) {
    const HWND window = ThisThreadsForm();
    if (!window) return;
    if (++userStep == 1) {
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            char text[64] = {};
            GetWindowTextA(child, text, sizeof text);
            if (std::string(text) == "ReadConfiguration") SendMessageA(child, BM_CLICK, 0, 0);
        }
    } else if (userStep == 2) {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
}

// The interactive program: a close while a Read waits ends the wait, the window and the loop.
TEST(Win32Program, ClosingDuringAWaitEndsTheProgram) {
    sim::Bus::Current().Reset(Bus(1, true));
    userStep = 0;
    const UINT_PTR user = SetTimer(nullptr, 0, 40, &ActAsUser);
    ASSERT_NE(user, 0u);
    EXPECT_EQ(RunWin32Window(ApiSystemLookup()), 0);
    KillTimer(nullptr, user);

    EXPECT_GE(userStep, 2);
    EXPECT_EQ(ThisThreadsForm(), nullptr);
    ASSERT_EQ(sim::Bus::Current().FeatureReports().size(), 1u) << "the Read went on after the close";
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
    sim::Bus::Current().Reset({});
}

}  // namespace
}  // namespace tessarin::test
