// lstResults' context menu on the native window: the menu itself, the clipboard and the file
// dialog. What the commands do is the shared log-menu logic's.
#include "app/win32/win32_form_impl.h"

#include <algorithm>
#include <cwchar>

#include <commdlg.h>

#include "app/log_commands.h"
#include "app/win32/win32_support.h"
#include "app/win32/win32_text.h"

namespace tessarin {
namespace {

// The popup is built from LogMenu's items for the list's current selection and line count, and the
// identifier chosen is turned back into a LogCommand. RunLogCommand hands that command to the
// shared logic together with a LogMenuCalls, which reads the list, fills the clipboard and asks
// for a file on its behalf. Identifiers start at 1 because TrackPopupMenu returns 0 when nothing
// was chosen.
constexpr UINT kFirstMenuId = 1;  // the log menu's items, LogCommand by LogCommand

class LogMenuCalls final : public LogMenuToolkit {
public:
    LogMenuCalls(HWND window, win32::LogListBox& list, WindowHost& host,
                 const std::function<std::optional<std::filesystem::path>()>& prompt)
        : window_(window), list_(list), host_(host), prompt_(prompt) {}

    // The list is brought up to date first, so lines not yet shown in it are handed out too. Being
    // a reference, it can be flushed from this const method.
    std::vector<std::string> Lines() const override {
        list_.Flush();
        return list_.Lines();
    }
    int SelectedIndex() const override { return list_.ListIndex(); }

    bool PutOnClipboard(const std::string& text) override {
        const std::wstring wide = win32::Widen(text);
        // CF_UNICODETEXT ends at a null, so the terminator is counted: "abc" takes 4 units of 2
        // bytes, 8 in all.
        const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
        bool done = false;
        if (OpenClipboard(window_)) {
            // Emptying also makes window_ the clipboard's owner, which SetClipboardData relies on.
            if (EmptyClipboard()) {
                if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
                    if (void* target = GlobalLock(memory)) {
                        std::copy_n(wide.c_str(), wide.size() + 1, static_cast<wchar_t*>(target));
                        GlobalUnlock(memory);
                        // Once this succeeds the system owns the memory, so it is freed below only
                        // when it was not handed over.
                        done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
                    }
                    if (!done) GlobalFree(memory);
                }
            }
            CloseClipboard();
        }
        return done;
    }

    std::optional<std::filesystem::path> AskSaveFile() override {
        // Scripted: the test names the file instead of the dialog.
        if (prompt_) return prompt_();
        // Pairs of label and pattern; the literal's own terminator adds the second null that ends
        // the list.
        static const wchar_t kFilter[] = L"Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
        // The dialog reads the proposed name from this buffer and writes the chosen path over it;
        // the zero fill terminates the proposal.
        std::wstring name(32768, L'\0');
        const std::wstring initial = L"tessarin-log.txt";
        std::copy(initial.begin(), initial.end(), name.begin());
        const std::wstring title = win32::Widen(kSaveLogTitle);
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = window_;
        dialog.lpstrFilter = kFilter;
        dialog.lpstrFile = name.data();
        dialog.nMaxFile = static_cast<DWORD>(name.size());
        dialog.lpstrTitle = title.c_str();
        dialog.lpstrDefExt = L"txt";
        dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        if (!GetSaveFileNameW(&dialog)) {
            // Cancel gives no error; anything else is said, and the log stays in the window.
            if (const DWORD error = CommDlgExtendedError())
                host_.ShowMessageBox(std::string(kSaveLogTitle),
                                     "The file dialog could not be shown (error " + std::to_string(error) +
                                         "). Nothing was written; the log is still in the window.");
            return std::nullopt;
        }
        // The buffer still has all 32768 units, so it is cut at the first null to keep the padding
        // out of the path.
        name.resize(std::wcslen(name.c_str()));
        return std::filesystem::path(name);
    }

    void ShowMessageBox(const std::string& title, const std::string& text) override {
        host_.ShowMessageBox(title, text);
    }

private:
    HWND window_;
    win32::LogListBox& list_;
    WindowHost& host_;
    // Refers to the form's own savePrompt, so this object must not outlive the form; an empty
    // function means the real dialog.
    const std::function<std::optional<std::filesystem::path>()>& prompt_;
};

}  // namespace

// At the pointer, or under the selected line when it was asked for from the keyboard.
void Win32Form::Impl::ShowLogMenu(LPARAM at) {
    // Flushed before the selection and count are read, so that the items are enabled for the list
    // as it now stands.
    results.Flush();
    const HMENU menu = CreatePopupMenu();
    if (!menu) {
        win32::Complain("the log's menu could not be created");
        return;
    }
    for (const LogMenuItem& item : LogMenu(results.ListIndex(), static_cast<std::size_t>(results.ListCount())))
        AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED),
                    kFirstMenuId + static_cast<UINT>(item.command), win32::Widen(item.caption).c_str());
    // The halves are signed, since a monitor left of or above the primary one has negative
    // coordinates: 0xFFF6 is -10, not 65526.
    POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    if (at == -1) {
        RECT client{};
        GetClientRect(results.hwnd, &client);
        RECT line{};
        const int selected = results.ListIndex();
        if (selected < 0 || SendMessageW(results.hwnd, LB_GETITEMRECT, static_cast<WPARAM>(selected),
                                         reinterpret_cast<LPARAM>(&line)) == LB_ERR)
            line = client;
        // A selected line scrolled out of view would put the menu outside the list: with a client
        // area from 0 to 200, a line bottom of 340 becomes 200 and one of -20 becomes 0.
        point = {client.left, std::clamp(line.bottom, client.top, client.bottom)};
        ClientToScreen(results.hwnd, &point);
    }
    // Set before the call below, which does not return while the menu is up: AnswerMenu reads
    // shownMenu and sets menuChoice in that time. The reset keeps an earlier scripted choice from
    // being taken again.
    shownMenu = menu;
    menuChoice = 0;
    UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, hwnd, nullptr));
    // A scripted answer closes the menu with its choice noted instead of returned.
    if (!chosen) chosen = menuChoice;
    shownMenu = nullptr;
    DestroyMenu(menu);
    // A dismissed menu leaves 0 and runs nothing. SaveLog is the upper bound, so a command
    // numbered after it would be ignored here.
    if (chosen >= kFirstMenuId && chosen <= kFirstMenuId + static_cast<UINT>(LogCommand::SaveLog))
        RunLogCommand(static_cast<LogCommand>(chosen - kFirstMenuId));
}

void Win32Form::Impl::RunLogCommand(LogCommand command) {
    LogMenuCalls calls(hwnd, results, *this, savePrompt);
    tessarin::RunLogCommand(command, calls);
}

}  // namespace tessarin
