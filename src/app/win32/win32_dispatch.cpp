// Dispatch and focus in the native window: the message loop that waits without spinning, the
// window procedure, the clicks that run frmMain's commands, the keys the dialog manager would
// keep, where the focus goes back to, and a close that ends any pending wait.
#include "app/win32/win32_form_impl.h"

#include <algorithm>

#include <commctrl.h>

#include "app/win32/win32_support.h"

namespace tessarin {
namespace win32 {

// Text_Msg is read-only: Tab must leave it, as it leaves every other control.
LRESULT CALLBACK TextBoxKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    if (message == WM_GETDLGCODE) result &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    return result;
}

// Ctrl+C on lstResults arrives as the control character 3 (TranslateMessage makes it); the
// window copies the selected line.
LRESULT CALLBACK ListBoxKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_CHAR && wParam == 3) {
        SendMessageW(GetParent(hwnd), kCopyLogLine, 0, 0);
        return 0;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace win32

namespace {

bool ActivatesWindow(int command) {
    switch (command) {
    case SW_HIDE:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWMINNOACTIVE:
    case SW_SHOWNA:
    case SW_MINIMIZE:
        return false;
    default:
        return true;
    }
}

}  // namespace

void Win32Form::Impl::Show() {
    if (!hwnd) return;
    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);
    // The focused control shows its mark from the start, not only after a first key.
    SendMessageW(hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    // A show command that does not activate leaves the focus for the user's activation.
    lastFocus = Control(layout::ControlId::lstResults);
    if (!IsIconic(hwnd) && ActivatesWindow(showCommand)) SetFocus(lastFocus);
}

void Win32Form::Impl::ShowMessageBox(const std::string& title, const std::string& text) {
    results.Flush();
    const HHOOK hook = mode == MessageBoxMode::AnswerOk ? BeginAnsweringBoxes() : nullptr;
    if (!MessageBoxA(hwnd, text.c_str(), title.c_str(), MB_OK)) win32::Complain("a message box could not be shown");
    EndAnsweringBoxes(hook);
}

void Win32Form::Impl::DoEvents() {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        HANDLE periodEnd = tmrDelay.PeriodEnd();
        const DWORD woke = MsgWaitForMultipleObjectsEx(periodEnd ? 1 : 0, periodEnd ? &periodEnd : nullptr, INFINITE,
                                                       QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (periodEnd && woke == WAIT_OBJECT_0) tmrDelay.Tick();
    }
    PumpPending();
}

void Win32Form::Impl::PumpPending() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            RequestClose();
            break;
        }
        Dispatch(message);
    }
}

void Win32Form::Impl::Dispatch(MSG& message) {
    if (hwnd && IsDialogMessageA(hwnd, &message)) return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

LRESULT CALLBACK Win32Form::Impl::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        self = static_cast<Impl*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd = window;
    }
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT Win32Form::Impl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        CreateControls();
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_TIMER:
        if (wParam == win32::kDelayTimerId) tmrDelay.Tick();
        return 0;
    case win32::kRunArmHook:
        if (armHook) armHook(static_cast<int>(wParam));
        return 0;
    case win32::kFlushList:
        flushPosted = false;
        results.Flush();
        return 0;
    case WM_GETMINMAXINFO: {
        // The client area keeps the table's size also where the screen is smaller.
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        const RECT design = DesignWindowRect(dpi);
        limits->ptMaxTrackSize.x = std::max<LONG>(limits->ptMaxTrackSize.x, design.right - design.left);
        limits->ptMaxTrackSize.y = std::max<LONG>(limits->ptMaxTrackSize.y, design.bottom - design.top);
        return 0;
    }
    case WM_DPICHANGED:
        ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_ACTIVATE:
        // The focus goes back to the control that had it, as in a dialog, not to the frame.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            lastFocus = focus && IsChild(hwnd, focus) ? focus : nullptr;
        } else if (!HIWORD(wParam) && lastFocus && IsWindowVisible(lastFocus) && IsWindowEnabled(lastFocus)) {
            SetFocus(lastFocus);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) != results.hwnd) return DefWindowProcA(hwnd, message, wParam, lParam);
        ShowLogMenu(lParam);
        return 0;
    case WM_ENTERIDLE:
        if (wParam == MSGF_MENU && menuAnswer) AnswerMenu();
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case win32::kCopyLogLine:
        RunLogCommand(LogCommand::Copy);
        return 0;
    case WM_ENDSESSION:
        // The session ends without a close: the keyboard is closed all the same.
        if (wParam) RequestClose();
        return 0;
    case WM_CLOSE:
        RequestClose();
        return 0;
    case WM_DESTROY:
        TakeSnapshot();
        KillTimer(hwnd, win32::kDelayTimerId);
        return 0;
    case WM_NCDESTROY: {
        const HWND window = hwnd;
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        hwnd = nullptr;
        controls.fill(nullptr);
        kbType.buttons.clear();
        osPlatform.buttons.clear();
        write.hwnd = read.hwnd = textMsg.hwnd = results.hwnd = nullptr;
        lastFocus = nullptr;
        gone = true;
        return DefWindowProcA(window, message, wParam, lParam);
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void Win32Form::Impl::OnCommand(int id, int code, HWND control) {
    // Enter, through the dialog keys, arrives as IDOK: it presses the focused command button.
    if (id == IDOK && !control) {
        const HWND focus = GetFocus();
        if (focus && (focus == write.hwnd || focus == read.hwnd)) SendMessageA(focus, BM_CLICK, 0, 0);
        return;
    }
    // A disabled button takes no click, also not one that a program sends it.
    if (code != BN_CLICKED || !control || !IsWindowEnabled(control)) return;
    if (control == write.hwnd) {
        RunCommand(&frmMain::Cmd_WriteConfiguration_Click);
    } else if (control == read.hwnd) {
        RunCommand(&frmMain::Cmd_ReadConfiguration_Click);
    } else {
        // An option button: the arrow keys move the focus and the selection together.
        for (win32::OptionButtons* group : {&kbType, &osPlatform}) {
            const auto it = std::find(group->buttons.begin(), group->buttons.end(), control);
            if (it == group->buttons.end()) continue;
            group->Select(static_cast<int>(it - group->buttons.begin()));
        }
    }
}

void Win32Form::Impl::RunCommand(void (frmMain::*command)()) {
    ++commandDepth;
    (form.get()->*command)();
    --commandDepth;
    if (commandDepth == 0 && destroyPending && hwnd) DestroyWindow(hwnd);
}

// Unload runs at once and ends any pending wait; a command still on the stack finishes unwinding
// before its controls are destroyed.
void Win32Form::Impl::RequestClose() {
    if (!hwnd) return;
    form->Form_Unload();
    if (commandDepth > 0) {
        ShowWindow(hwnd, SW_HIDE);
        destroyPending = true;
        return;
    }
    DestroyWindow(hwnd);
}

void Win32Form::Impl::PostFlush() {
    if (flushPosted || !hwnd) return;
    flushPosted = PostMessageA(hwnd, win32::kFlushList, 0, 0) != 0;
}

}  // namespace tessarin
