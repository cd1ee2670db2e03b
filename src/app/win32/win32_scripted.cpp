// The native window's scripted hooks, for the sessions and the tests: message boxes read and
// answered while they are up, a context menu answered with a chosen item, each arming of
// tmrDelay raised as a window event, and what the controls held when the window went. The
// program, which answers nothing itself, only passes through the checks that find them unset.
#include <algorithm>

#include "app/win32/win32_form_impl.h"
#include "app/win32/win32_support.h"
#include "app/win32/win32_text.h"

namespace tessarin {
namespace {

constexpr int kMessageBoxTextId = 0xFFFF;

// The one window whose boxes the hook answers; a box is modal, so there is one at a time.
thread_local Win32Form::Impl* answering = nullptr;

BOOL CALLBACK ReadMessageBoxChild(HWND child, LPARAM data) {
    auto& record = *reinterpret_cast<MessageBoxRecord*>(data);
    if (!win32::HasStyle(child, WS_VISIBLE)) return TRUE;
    const std::string kind = win32::ClassName(child);
    if (lstrcmpiA(kind.c_str(), "Button") == 0) record.buttons.push_back(win32::WindowText(child));
    if (lstrcmpiA(kind.c_str(), "Static") == 0 && (GetWindowLongPtrA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        SendMessageA(child, STM_GETICON, 0, 0) != 0)
        record.icon = "icon";
    return TRUE;
}

Win32Form::ShownMessageBox ReadMessageBox(HWND box, HWND owner) {
    Win32Form::ShownMessageBox shown{};
    shown.record.title = win32::WindowText(box);
    const HWND text = GetDlgItem(box, kMessageBoxTextId);
    shown.record.text = win32::WindowText(text);
    shown.textAsWritten = text && win32::HasStyle(text, SS_NOPREFIX);
    shown.record.icon = "none";
    EnumChildWindows(box, &ReadMessageBoxChild, reinterpret_cast<LPARAM>(&shown.record));
    shown.ownedByForm = owner && GetWindow(box, GW_OWNER) == owner;
    shown.formDisabled = owner && !IsWindowEnabled(owner);
    return shown;
}

// The box is read and answered when it is activated, which is after it has been filled.
LRESULT CALLBACK AnswerMessageBox(int code, WPARAM wParam, LPARAM lParam) {
    Win32Form::Impl* self = answering;
    const auto box = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_ACTIVATE && self && win32::ClassName(box) == "#32770" &&
        std::find(self->answeredBoxes.begin(), self->answeredBoxes.end(), box) == self->answeredBoxes.end()) {
        self->answeredBoxes.push_back(box);
        self->boxes.push_back(ReadMessageBox(box, self->hwnd));
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

HHOOK Win32Form::Impl::BeginAnsweringBoxes() {
    answering = this;
    const HHOOK hook = SetWindowsHookExA(WH_CBT, &AnswerMessageBox, nullptr, GetCurrentThreadId());
    if (!hook) win32::Complain("the message box cannot be answered (SetWindowsHookEx failed)");
    return hook;
}

void Win32Form::Impl::EndAnsweringBoxes(HHOOK hook) {
    if (hook) UnhookWindowsHookEx(hook);
    answering = nullptr;
}

// The menu that is up is read, then closed with the chosen item.
void Win32Form::Impl::AnswerMenu() {
    const std::string wanted = *menuAnswer;
    menuAnswer.reset();
    std::vector<ShownMenuItem> items;
    const int count = shownMenu ? GetMenuItemCount(shownMenu) : 0;
    for (int i = 0; i < count; ++i) {
        wchar_t caption[64] = {};
        GetMenuStringW(shownMenu, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
        const UINT state = GetMenuState(shownMenu, static_cast<UINT>(i), MF_BYPOSITION);
        items.push_back({win32::Narrow(caption), (state & (MF_GRAYED | MF_DISABLED)) == 0});
        if (items.back().caption == wanted && items.back().enabled) menuChoice = GetMenuItemID(shownMenu, i);
    }
    menus.push_back(std::move(items));
    EndMenu();
}

void Win32Form::Impl::TimerArmed() {
    const int count = ++arms;
    if (armHook && hwnd) PostMessageA(hwnd, win32::kRunArmHook, static_cast<WPARAM>(count), 0);
}

void Win32Form::Impl::TakeSnapshot() {
    results.Flush();
    snapshot.lines = results.Lines();
    snapshot.selectedIndex = results.ListIndex();
    snapshot.textMsg = textMsg.Text();
    snapshot.kbType = kbType.Value();
    snapshot.osPlatform = osPlatform.Value();
}

void Win32Form::OnTimerArmed(std::function<void(int)> hook) {
    impl_->armHook = std::move(hook);
    impl_->arms = 0;
}

const std::vector<Win32Form::ShownMessageBox>& Win32Form::MessageBoxes() const { return impl_->boxes; }
void Win32Form::AnswerNextMenu(std::string caption) { impl_->menuAnswer = std::move(caption); }
const std::vector<std::vector<Win32Form::ShownMenuItem>>& Win32Form::Menus() const { return impl_->menus; }
void Win32Form::OnSaveLogPrompt(std::function<std::optional<std::filesystem::path>()> prompt) {
    impl_->savePrompt = std::move(prompt);
}
const std::vector<Win32Form::TimerTick>& Win32Form::Ticks() const { return impl_->ticks; }

}  // namespace tessarin
