// Lines wider than the native list: Ctrl+C and the context menu's Copy, Copy All and Save Log...
// The clipboard is the desktop's, so these run alone (RUN_SERIAL) with the keyboard's tests.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/log_export.h"
#include "win32_fixture.h"

namespace tessarin::test {
namespace {

namespace fs = std::filesystem;

// Widens each char on its own, so it is right for ASCII only: a signed char 0xE9 would become
// 0xFFE9 instead of 0x00E9.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Failures come back as bracketed text, so a mismatch prints its cause, and a test can expect the
// "no text" answer itself. The handle stays the clipboard's: its text is copied before the unlock
// and the close, and it is not freed.
std::wstring Clipboard() {
    if (!OpenClipboard(nullptr)) return L"(the clipboard could not be opened)";
    std::wstring text = L"(no text on the clipboard)";
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// Removes what an earlier copy left, so that old text cannot pass for the result of the command
// under test.
void ClearClipboard() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
}

// longLine_ links the helpers: OpenWithLongLine sets it, and LongLineIndex has a line to look for
// only after that.
class Win32LogMenuTest : public Win32WindowTest {
protected:
    // A search whose keyboard path is thousands of characters long, the whole list then read.
    Win32Form& OpenWithLongLine() {
        sim::BusSpec bus = Bus(1, true);
        std::string& path = bus.interfaces.back().path;
        // The padding goes in front of "#{", which must be in the path: with npos, insert would
        // throw.
        path.insert(path.find("#{"), std::string(3000, 'p'));
        // Copied before the bus is moved into Open, because path refers into that bus.
        longLine_ = "    " + path;
        Win32Form& form = Open(std::move(bus));
        Click(ControlId::Cmd_ReadConfiguration);
        return form;
    }
    int LongLineIndex(const Win32Form& form) const {
        const auto lines = form.LogLines();
        // A missing line gives the number of lines, one past the last valid index.
        return static_cast<int>(std::find(lines.begin(), lines.end(), longLine_) - lines.begin());
    }
    void SelectLine(int index) {
        SendMessageA(form_->Control(ControlId::lstResults), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    // The menu the keyboard asks for (Shift+F10), answered with the item of that caption.
    void ChooseFromMenu(const char* caption) {
        // The answer has to be set first: SendMessageA returns only once the window has handled
        // the menu message. The -1 stands where a mouse click would give screen coordinates.
        form_->AnswerNextMenu(caption);
        const HWND list = form_->Control(ControlId::lstResults);
        SendMessageA(form_->Window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), -1);
        form_->PumpPending();
    }
    std::string longLine_;
};

// Presses the keys in order and releases them in reverse: Ctrl and C give Ctrl down, C down, C up,
// Ctrl up, so Ctrl is held for the whole of C. A single SendInput call keeps other input from
// falling between them.
void Type(std::initializer_list<WORD> keys) {
    std::vector<INPUT> input;
    for (const WORD key : keys) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        input.push_back(down);
    }
    // The iterator starts past the last key, so the body steps back before it reads.
    for (auto key = keys.end(); key != keys.begin();) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *--key;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(up);
    }
    ASSERT_EQ(SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT)), input.size());
}

TEST_F(Win32LogMenuTest, CtrlCCopiesTheSelectedLineWhole) {
    Win32Form& form = OpenWithLongLine();
    const int index = LongLineIndex(form);
    ASSERT_LT(index, static_cast<int>(form.LogLines().size()));
    ClearClipboard();
    // SendInput types into whatever has the focus in the foreground window, so both calls must
    // come before Type.
    SetForegroundWindow(form.Window());
    SetFocus(form.Control(ControlId::lstResults));
    SelectLine(index);
    Type({VK_CONTROL, 'C'});
    form.PumpPending();
    EXPECT_EQ(Clipboard(), Wide(longLine_));
    EXPECT_EQ(form.SelectedLogIndex(), index) << "the key moved the selection";
}

TEST_F(Win32LogMenuTest, TheMenuOffersCopyCopyAllAndSaveLog) {
    Win32Form& form = OpenWithLongLine();
    const auto lines = form.LogLines();
    SelectLine(LongLineIndex(form));
    ChooseFromMenu("Copy");
    EXPECT_EQ(Clipboard(), Wide(longLine_));

    ChooseFromMenu("Copy All");
    EXPECT_EQ(Clipboard(), Wide(AllLogText(lines)));

    // Both menus are kept, one for each ChooseFromMenu, and each must offer the same three items
    // enabled.
    ASSERT_EQ(form.Menus().size(), 2u);
    const std::vector<Win32Form::ShownMenuItem> expected = {{"Copy", true}, {"Copy All", true}, {"Save Log...", true}};
    for (const auto& menu : form.Menus()) {
        ASSERT_EQ(menu.size(), expected.size());
        for (std::size_t i = 0; i < menu.size(); ++i) {
            EXPECT_EQ(menu[i].caption, expected[i].caption);
            EXPECT_EQ(menu[i].enabled, expected[i].enabled) << menu[i].caption;
        }
    }
    EXPECT_EQ(form.LogLines(), lines);
}

// No command has run, so the list is empty. Copy is still given as the menu's answer, and the
// cleared clipboard shows that nothing was put there.
TEST_F(Win32LogMenuTest, CopyIsOfferedOnlyWithASelectedLine) {
    Win32Form& form = Open(Bus(1, false));
    ClearClipboard();
    ChooseFromMenu("Copy");
    ASSERT_EQ(form.Menus().size(), 1u);
    EXPECT_FALSE(form.Menus()[0][0].enabled);
    EXPECT_FALSE(form.Menus()[0][1].enabled) << "an empty list has nothing to copy";
    EXPECT_EQ(Clipboard(), L"(no text on the clipboard)");
}

TEST_F(Win32LogMenuTest, SaveLogWritesEveryLineAndSaysWhyWhenItCannot) {
    Win32Form& form = OpenWithLongLine();
    const auto lines = form.LogLines();
    const fs::path dir =
        fs::temp_directory_path() /
        ("tessarin-win32-save-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    fs::path target = dir / "log.txt";
    // The prompt holds target by reference, so assigning a new path below redirects the next save
    // without setting the prompt again.
    form.OnSaveLogPrompt([&] { return std::optional<fs::path>(target); });

    ChooseFromMenu("Save Log...");
    // Binary mode keeps each "\r\n" as written; text mode would turn it into "\n" and the
    // comparisons below would fail.
    std::ifstream in(target, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    EXPECT_EQ(saved, AllLogText(lines));
    EXPECT_NE(saved.find(longLine_ + "\r\n"), std::string::npos);
    EXPECT_TRUE(form.MessageBoxes().empty());

    // The test does not create this folder, so the file cannot be opened there. The successful
    // save left no box, so the single one expected next belongs to this attempt.
    target = dir / "no such folder" / "log.txt";
    ChooseFromMenu("Save Log...");
    ASSERT_EQ(form.MessageBoxes().size(), 1u);
    const auto& box = form.MessageBoxes()[0].record;
    EXPECT_EQ(box.title, "Save Log");
    EXPECT_NE(box.text.find("log.txt"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("the log is still in the window"), std::string::npos) << box.text;
    EXPECT_EQ(form.LogLines(), lines);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tessarin::test
