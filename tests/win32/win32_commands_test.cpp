// The commands through the native window: what its message boxes are, the settle delay on the
// real timer, a long log, the end of the session and the interactive program's end. What every
// toolkit does alike (the boxes' texts, clicks and a close during a wait) is in tests/support.
#include <algorithm>
#include <string>
#include <vector>

#include "app/headless/headless_session.h"
#include "app/win32/win32_session.h"
#include "this_threads_form.h"
#include "win32_fixture.h"

namespace tessarin::test {
namespace {

int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The boxes' titles, texts and buttons, and the command's end after OK: tests/support.
TEST_F(Win32WindowTest, FailureBoxesAreOwnedByTheWindowAndModal) {
    Win32Form& form = Open(Bus(2, false));
    Click(ControlId::Cmd_WriteConfiguration);
    Click(ControlId::Cmd_ReadConfiguration);

    const auto& boxes = form.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(boxes[i].record.text);
        EXPECT_TRUE(boxes[i].ownedByForm);
        EXPECT_TRUE(boxes[i].formDisabled);
    }
    // After OK the native list itself has its last line selected.
    const auto lines = form.LogLines();
    EXPECT_EQ(SendMessageA(form.Control(ControlId::lstResults), LB_GETCURSEL, 0, 0),
              static_cast<LRESULT>(lines.size()) - 1);
}

TEST_F(Win32WindowTest, TheAmpersandOfTheDecodingFailureIsShownAsWritten) {
    sim::BusSpec bus = Bus(0, true);
    bus.interfaces[0].keyboard->answer = std::vector<std::uint8_t>{0x00, 0xB1, 0xFF, 0x24};
    Win32Form& form = Open(std::move(bus));
    Click(ControlId::Cmd_ReadConfiguration);
    ASSERT_EQ(form.MessageBoxes().size(), 1u);
    EXPECT_TRUE(form.MessageBoxes()[0].textAsWritten);
}

TEST_F(Win32WindowTest, ASettleDelayNeverEndsBeforeItsHundredMilliseconds) {
    Win32Form& form = Open(Bus(1, true));
    Click(ControlId::Cmd_ReadConfiguration);
    Click(ControlId::Cmd_WriteConfiguration);

    ASSERT_EQ(form.Ticks().size(), 3u);  // two for the Read, one for the Write
    for (const auto& tick : form.Ticks()) EXPECT_GE(tick.firedAt - tick.armedAt, 100000) << "microseconds";
    EXPECT_TRUE(form.MessageBoxes().empty());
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

// Thread timers stand in for the user of the interactive program: a click on Read, then the
// close while it waits. Only this thread's window counts: other tests run windows at once.
int userStep = 0;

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
