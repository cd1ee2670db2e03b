// The native Win32 adapter: user32 controls for frmMain's table, a message loop that waits
// without spinning, a timer that never ticks early, and a log list that stays fast when long.
#include "app/win32/win32_form.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>

#include <commctrl.h>
#include <commdlg.h>

#include "app/log_export.h"
#include "app/window_placement.h"

namespace tessarin {
namespace {

constexpr const char* kWindowClass = "TessarinFrmMain";
constexpr UINT_PTR kTimerId = 1;
// Posted to the window: run the arm hook (wParam: the arm count); bring the list up to date.
constexpr UINT kRunArmHook = WM_APP + 1;
constexpr UINT kFlushList = WM_APP + 2;
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which the dialog keys send
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr int kAppIconId = 1;  // the icon of the program's resources, when it has one
constexpr UINT kFirstMenuId = 1;  // the log menu's items, LogCommand by LogCommand

std::int64_t NowMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Functions of newer Windows versions, looked up so the program still starts on older ones.
template <class Function>
Function User32Function(const char* name) {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    FARPROC address = user32 ? GetProcAddress(user32, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT WindowDpi(HWND hwnd) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow && hwnd) {
        if (const UINT dpi = getDpiForWindow(hwnd)) return dpi;
    }
    return SystemDpi();
}

RECT WindowRectForClient(RECT client, DWORD style, DWORD exStyle, UINT dpi) {
    using AdjustFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32Function<AdjustFunction>("AdjustWindowRectExForDpi");
    if (!adjustForDpi || !adjustForDpi(&client, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&client, style, FALSE, exStyle);
    return client;
}

int Px(int twips, UINT dpi) { return layout::TwipsToPixels(twips, static_cast<double>(dpi)); }

const layout::Control* FindControl(std::string_view name, int index) {
    for (const auto& control : layout::kControls)
        if (control.name == name && control.index == index) return &control;
    return nullptr;
}

// A control without a font of its own shows the window's, at regular weight like every font
// the table does not mark bold (the frames' bold stays on their captions), as the Qt window does.
const layout::Font& FontOf(const layout::Control& control) {
    return control.font.family.empty() ? layout::kWindow.font : control.font;
}

bool SameFont(const layout::Font& a, const layout::Font& b) {
    return a.family == b.family && a.points == b.points && a.bold == b.bold;
}

// Where a face is missing, the system picks another of the same pitch and family.
BYTE PitchAndFamily(std::string_view family) {
    if (family == "Courier New") return FIXED_PITCH | FF_MODERN;
    if (family == "Arial") return VARIABLE_PITCH | FF_SWISS;
    return DEFAULT_PITCH | FF_DONTCARE;
}

HFONT MakeFont(const layout::Font& font, UINT dpi) {
    LOGFONTA request{};
    request.lfHeight = -static_cast<LONG>(std::lround(font.points * dpi / 72.0));
    request.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    request.lfCharSet = DEFAULT_CHARSET;
    request.lfPitchAndFamily = PitchAndFamily(font.family);
    const std::size_t length = std::min(font.family.size(), sizeof request.lfFaceName - 1);
    font.family.copy(request.lfFaceName, length);
    return CreateFontIndirectA(&request);
}

// The log's text is in the system code page, as the ANSI functions gave it. It is converted here
// once, and the list and the text box take and give UTF-16, so none of the ANSI message paths
// (and their length limits) is ever used for it.
std::wstring Widen(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(wide.size(), INT_MAX));
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring WideWindowText(HWND hwnd) {
    if (!hwnd) return {};
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::clamp(copied, 0, length)));
    return text;
}

std::string WindowText(HWND hwnd) {
    if (!hwnd) return {};
    const int length = GetWindowTextLengthA(hwnd);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::clamp(copied, 0, length)));
    return text;
}

std::string ClassName(HWND hwnd) {
    char name[64] = {};
    const int length = GetClassNameA(hwnd, name, sizeof name);
    return std::string(name, static_cast<std::size_t>(std::max(length, 0)));
}

bool HasStyle(HWND hwnd, LONG_PTR bits) { return (GetWindowLongPtrA(hwnd, GWL_STYLE) & bits) == bits; }

void SetStyleBits(HWND hwnd, LONG_PTR bits, bool on) {
    const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
    SetWindowLongPtrA(hwnd, GWL_STYLE, on ? style | bits : style & ~bits);
}

void Complain(const char* what) {
    std::fprintf(stderr, "native window: %s\n", what);
    OutputDebugStringA(what);
}

// Text_Msg is read-only: Tab must leave it, as it leaves every other control.
LRESULT CALLBACK TextBoxKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR) {
    LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    if (message == WM_GETDLGCODE) result &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    return result;
}

// Ctrl+C on lstResults arrives as the control character 3 (TranslateMessage makes it); the
// window copies the selected line.
constexpr UINT kCopyLogLine = WM_APP + 3;

LRESULT CALLBACK ListBoxKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_CHAR && wParam == 3) {
        SendMessageW(GetParent(hwnd), kCopyLogLine, 0, 0);
        return 0;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The work area of the screen that holds `point`, or of the nearest one.
ScreenRect WorkAreaAt(POINT point) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT area{};
    if (GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info)) area = info.rcWork;
    else SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return {area.left, area.top, area.right, area.bottom};
}

}  // namespace

struct Win32Form::Impl final : WindowHost {
    struct Group final : OptionGroup {
        std::vector<HWND> buttons;
        int Value() const override {
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (SendMessageA(buttons[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
            return -1;
        }
        void Select(int index) override {
            const bool valid = index >= 0 && index < static_cast<int>(buttons.size());
            for (std::size_t i = 0; i < buttons.size(); ++i) {
                const bool on = valid && static_cast<int>(i) == index;
                SendMessageA(buttons[i], BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            KeepTabStop();
        }
        // Tab enters a group at its selected button; at the first one when none is selected.
        void KeepTabStop() {
            const int selected = Value();
            for (std::size_t i = 0; i < buttons.size(); ++i)
                SetStyleBits(buttons[i], WS_TABSTOP, static_cast<int>(i) == std::max(selected, 0));
        }
    };

    struct Button final : CommandButton {
        HWND hwnd = nullptr;
        bool hadFocus = false;
        void SetEnabled(bool enabled) override {
            if (!hwnd) return;
            if (!enabled) {
                if (GetFocus() == hwnd) hadFocus = true;
                EnableWindow(hwnd, FALSE);
                return;
            }
            EnableWindow(hwnd, TRUE);
            // A disabled button loses the focus; a keyboard user gets it back with the button.
            if (hadFocus) {
                hadFocus = false;
                const HWND focus = GetFocus();
                if (!focus || focus == GetParent(hwnd)) SetFocus(hwnd);
            }
        }
    };

    struct Edit final : TextBox {
        HWND hwnd = nullptr;
        std::string Text() const override { return Narrow(WideWindowText(hwnd)); }
        void SetText(const std::string& text) override {
            if (hwnd && !SetWindowTextW(hwnd, Widen(text).c_str())) Complain("Text_Msg refused its text");
        }
    };

    // Lines go in at once; the redraw and the selection are applied once per turn of the
    // event loop, so a search that adds thousands of lines does not repaint for each.
    struct List final : ListBox {
        Impl* owner = nullptr;
        HWND hwnd = nullptr;
        bool redrawHeld = false;
        bool selectionPending = false;
        int pendingIndex = -1;
        bool refused = false;

        void AddItem(std::string_view line) override {
            if (!hwnd) return;
            HoldRedraw();
            const std::wstring text = Widen(line);
            const LRESULT result = SendMessageW(hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            if ((result == LB_ERR || result == LB_ERRSPACE) && !refused) {
                refused = true;
                Complain("lstResults refused a line (out of memory); later lines may be missing");
            }
        }
        int ListCount() const override {
            if (!hwnd) return 0;
            const LRESULT count = SendMessageA(hwnd, LB_GETCOUNT, 0, 0);
            return count < 0 ? 0 : static_cast<int>(count);
        }
        void SetListIndex(int index) override {
            if (!hwnd) return;
            HoldRedraw();
            pendingIndex = index >= 0 && index < ListCount() ? index : -1;
            selectionPending = true;
        }
        int ListIndex() const override {
            if (selectionPending) return pendingIndex;
            if (!hwnd) return -1;
            const LRESULT index = SendMessageA(hwnd, LB_GETCURSEL, 0, 0);
            return index < 0 ? -1 : static_cast<int>(index);
        }
        void HoldRedraw() {
            if (!redrawHeld) {
                SendMessageA(hwnd, WM_SETREDRAW, FALSE, 0);
                redrawHeld = true;
            }
            owner->PostFlush();
        }
        void Flush() {
            if (!hwnd) return;
            if (redrawHeld) {
                SendMessageA(hwnd, WM_SETREDRAW, TRUE, 0);
                redrawHeld = false;
            }
            if (selectionPending) {
                SendMessageA(hwnd, LB_SETCURSEL, static_cast<WPARAM>(pendingIndex), 0);
                selectionPending = false;
            }
            InvalidateRect(hwnd, nullptr, TRUE);
        }
    };

    // SetTimer may deliver a tick a little early; such a tick re-arms for the rest of the
    // interval, so the Timer event never comes before the interval has passed.
    struct Clock final : Timer {
        Impl* owner = nullptr;
        int interval = 0;
        bool enabled = false;
        std::int64_t armedAt = 0;

        // A new interval starts the count again.
        void SetInterval(int milliseconds) override {
            interval = milliseconds;
            if (!enabled) return;
            armedAt = NowMicroseconds();
            Arm(interval);
        }
        // Enabling a running timer changes nothing, as for any timer control.
        void SetEnabled(bool on) override {
            if (on == enabled) return;
            enabled = on;
            if (!on) {
                if (owner->hwnd) KillTimer(owner->hwnd, kTimerId);
                return;
            }
            armedAt = NowMicroseconds();
            Arm(interval);
            owner->TimerArmed();
        }
        void Arm(int milliseconds) {
            if (!owner->hwnd) return;
            if (milliseconds <= 0) {
                KillTimer(owner->hwnd, kTimerId);
                return;
            }
            if (!SetTimer(owner->hwnd, kTimerId, static_cast<UINT>(milliseconds), nullptr))
                Complain("tmrDelay could not be armed (SetTimer failed)");
        }
        void Tick() {
            if (!enabled) {
                KillTimer(owner->hwnd, kTimerId);
                return;
            }
            const std::int64_t now = NowMicroseconds();
            const std::int64_t due = armedAt + std::int64_t{interval} * 1000;
            if (now < due) {
                Arm(static_cast<int>((due - now + 999) / 1000));
                return;
            }
            owner->ticks.push_back({armedAt, now});
            owner->form->tmrDelay_Timer();
            // Still enabled after its event: it goes on ticking at its interval.
            if (enabled) {
                armedAt = now;
                Arm(interval);
            }
        }
    };

    struct Snapshot {
        std::vector<std::string> lines;
        int selectedIndex = -1;
        std::string textMsg;
        int kbType = -1;
        int osPlatform = -1;
    };

    Impl(SystemLookup lookup, MessageBoxMode boxMode, int show) : mode(boxMode), showCommand(show) {
        results.owner = this;
        tmrDelay.owner = this;
        form = std::make_unique<frmMain>(
            FormControls{kbType, osPlatform, write, read, textMsg, results, tmrDelay, *this}, lookup);
    }

    ~Impl() override {
        if (hwnd) DestroyWindow(hwnd);
        DeleteFonts(fonts);
    }

    // WindowHost
    void Show() override {
        if (!hwnd) return;
        ShowWindow(hwnd, showCommand);
        UpdateWindow(hwnd);
        // The focused control shows its mark from the start, not only after a first key.
        SendMessageW(hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        // A show command that does not activate leaves the focus for the user's activation.
        lastFocus = Control("lstResults", -1);
        if (!IsIconic(hwnd) && ActivatesWindow(showCommand)) SetFocus(lastFocus);
    }

    static bool ActivatesWindow(int command) {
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

    void ShowMessageBox(const std::string& title, const std::string& text) override {
        results.Flush();
        HHOOK hook = nullptr;
        if (mode == MessageBoxMode::AnswerOk) {
            answering = this;
            hook = SetWindowsHookExA(WH_CBT, &AnswerMessageBox, nullptr, GetCurrentThreadId());
            if (!hook) Complain("the message box cannot be answered (SetWindowsHookEx failed)");
        }
        if (!MessageBoxA(hwnd, text.c_str(), title.c_str(), MB_OK)) Complain("a message box could not be shown");
        if (hook) UnhookWindowsHookEx(hook);
        answering = nullptr;
    }

    void DoEvents() override {
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE))
            MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        PumpPending();
    }

    void PumpPending() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                RequestClose();
                break;
            }
            Dispatch(message);
        }
    }

    void Dispatch(MSG& message) {
        if (hwnd && IsDialogMessageA(hwnd, &message)) return;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }

    // The window
    bool Create() {
        static const bool registered = [] {
            WNDCLASSEXA windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = &WindowProcedure;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.hIcon = LoadIconA(windowClass.hInstance, MAKEINTRESOURCEA(kAppIconId));
            if (!windowClass.hIcon) windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
            windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
            windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
            windowClass.lpszClassName = kWindowClass;
            return RegisterClassExA(&windowClass) != 0;
        }();
        if (!registered) {
            Complain("the window class could not be registered");
            return false;
        }
        const UINT dpi0 = SystemDpi();
        const RECT frame = DesignWindowRect(dpi0);
        CreateWindowExA(kExStyle, kWindowClass, std::string(layout::kWindow.caption).c_str(), kStyle,
                        frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                        nullptr, GetModuleHandleA(nullptr), this);
        if (!hwnd) {
            Complain("the window could not be created");
            return false;
        }
        ApplyDpi(WindowDpi(hwnd), nullptr);
        return true;
    }

    // No WS_CLIPCHILDREN: the group boxes are see-through and the window paints behind them.
    static constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    static constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

    RECT DesignWindowRect(UINT atDpi) const {
        const auto& w = layout::kWindow;
        const int left = Px(w.left, atDpi);
        const int top = Px(w.top, atDpi);
        return WindowRectForClient({left, top, left + Px(w.width, atDpi), top + Px(w.height, atDpi)}, kStyle,
                                   kExStyle, atDpi);
    }

    void CreateControls() {
        std::array<std::size_t, layout::kControls.size()> order{};
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Creation order is the Z order, and the Z order is the tab order.
        std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
            return layout::kControls[a].tabIndex < layout::kControls[b].tabIndex;
        });
        const HINSTANCE instance = GetModuleHandleA(nullptr);
        for (const std::size_t i : order) {
            const auto& c = layout::kControls[i];
            const char* windowClass = "BUTTON";
            DWORD style = WS_CHILD | WS_VISIBLE;
            DWORD exStyle = 0;
            switch (c.kind) {
            case layout::ControlKind::Frame:
                style |= WS_GROUP | BS_GROUPBOX;
                break;
            case layout::ControlKind::OptionButton:
                // The first button of a frame opens its exclusive group; the next control closes it.
                style |= BS_AUTORADIOBUTTON | (c.index == 0 ? WS_GROUP | WS_TABSTOP : 0);
                break;
            case layout::ControlKind::CommandButton:
                style |= WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON;
                break;
            case layout::ControlKind::TextBox:
                windowClass = "EDIT";
                style |= WS_GROUP | WS_TABSTOP | ES_MULTILINE | ES_READONLY;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case layout::ControlKind::ListBox:
                windowClass = "LISTBOX";
                style |= WS_GROUP | WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case layout::ControlKind::Window:
                continue;
            }
            // The list and the text box are Unicode windows: the log's text never takes an ANSI path.
            const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i)));
            const bool wide = c.kind == layout::ControlKind::TextBox || c.kind == layout::ControlKind::ListBox;
            const HWND control =
                wide ? CreateWindowExW(exStyle, Widen(windowClass).c_str(), Widen(c.caption).c_str(), style, 0, 0, 0,
                                       0, hwnd, id, instance, nullptr)
                     : CreateWindowExA(exStyle, windowClass, std::string(c.caption).c_str(), style, 0, 0, 0, 0,
                                       hwnd, id, instance, nullptr);
            if (!control) Complain("a control of the window could not be created");
            controls[i] = control;
            if (c.kind == layout::ControlKind::OptionButton) {
                Group& group = c.parent == "Frame1" ? kbType : osPlatform;
                if (group.buttons.size() <= static_cast<std::size_t>(c.index))
                    group.buttons.resize(static_cast<std::size_t>(c.index) + 1);
                group.buttons[static_cast<std::size_t>(c.index)] = control;
            }
        }
        write.hwnd = Control("Cmd_WriteConfiguration", -1);
        read.hwnd = Control("Cmd_ReadConfiguration", -1);
        textMsg.hwnd = Control("Text_Msg", -1);
        results.hwnd = Control("lstResults", -1);
        if (textMsg.hwnd) SetWindowSubclass(textMsg.hwnd, &TextBoxKeys, 1, 0);
        if (results.hwnd) SetWindowSubclass(results.hwnd, &ListBoxKeys, 1, 0);
        for (const auto& c : layout::kControls) {
            if (c.kind != layout::ControlKind::OptionButton || !c.initiallySelected) continue;
            (c.parent == "Frame1" ? kbType : osPlatform).Select(c.index);
        }
    }

    // Places, sizes and fonts of every control at the window's DPI; called again when the window
    // moves to a monitor of another DPI.
    void ApplyDpi(UINT newDpi, const RECT* suggested) {
        dpi = newDpi;
        std::vector<std::pair<layout::Font, HFONT>> newFonts;
        for (std::size_t i = 0; i < layout::kControls.size(); ++i) {
            const auto& c = layout::kControls[i];
            const HWND control = controls[i];
            if (!control) continue;
            int left = Px(c.left, dpi);
            int top = Px(c.top, dpi);
            if (const auto* frame = c.parent.empty() ? nullptr : FindControl(c.parent, -1)) {
                left += Px(frame->left, dpi);
                top += Px(frame->top, dpi);
            }
            MoveWindow(control, left, top, Px(c.width, dpi), Px(c.height, dpi), FALSE);
            const layout::Font& font = FontOf(c);
            auto known = std::find_if(newFonts.begin(), newFonts.end(),
                                      [&](const auto& entry) { return SameFont(entry.first, font); });
            if (known == newFonts.end()) {
                newFonts.emplace_back(font, MakeFont(font, dpi));
                if (!newFonts.back().second) Complain("a font of the window could not be created");
                known = newFonts.end() - 1;
            }
            SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(known->second), FALSE);
        }
        DeleteFonts(fonts);
        fonts = std::move(newFonts);

        const int clientWidth = Px(layout::kWindow.width, dpi);
        const int clientHeight = Px(layout::kWindow.height, dpi);
        RECT frame = suggested ? *suggested : DesignWindowRect(dpi);
        if (suggested) {
            // Keep the client size of the table whatever the monitor proposes.
            const RECT exact = WindowRectForClient({0, 0, clientWidth, clientHeight}, kStyle, kExStyle, dpi);
            frame.right = frame.left + (exact.right - exact.left);
            frame.bottom = frame.top + (exact.bottom - exact.top);
        }
        SetWindowPos(hwnd, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        // The frame the system really drew may differ from the one computed for the DPI (an
        // older system, or a frame not yet redrawn at the new DPI): the client area decides.
        RECT client{};
        GetClientRect(hwnd, &client);
        const int missingWidth = clientWidth - client.right;
        const int missingHeight = clientHeight - client.bottom;
        if (missingWidth != 0 || missingHeight != 0) {
            RECT now{};
            GetWindowRect(hwnd, &now);
            SetWindowPos(hwnd, nullptr, 0, 0, now.right - now.left + missingWidth, now.bottom - now.top + missingHeight,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        }
        // At its design place only where the whole window is then inside the work area; a new
        // DPI keeps the place the system proposes.
        if (!suggested) {
            RECT now{};
            GetWindowRect(hwnd, &now);
            const POINT design{Px(layout::kWindow.left, dpi), Px(layout::kWindow.top, dpi)};
            const ScreenRect placed = PlaceInside({now.left, now.top, now.right, now.bottom}, WorkAreaAt(design));
            if (placed.left != now.left || placed.top != now.top)
                SetWindowPos(hwnd, nullptr, placed.left, placed.top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
    }

    static void DeleteFonts(std::vector<std::pair<layout::Font, HFONT>>& set) {
        for (auto& entry : set)
            if (entry.second) DeleteObject(entry.second);
        set.clear();
    }

    HWND Control(std::string_view name, int index) const {
        for (std::size_t i = 0; i < layout::kControls.size(); ++i)
            if (layout::kControls[i].name == name && layout::kControls[i].index == index) return controls[i];
        return nullptr;
    }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == WM_NCCREATE) {
            self = static_cast<Impl*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->hwnd = window;
        }
        if (!self) return DefWindowProcA(window, message, wParam, lParam);
        return self->Handle(message, wParam, lParam);
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_CREATE:
            CreateControls();
            return 0;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_TIMER:
            if (wParam == kTimerId) tmrDelay.Tick();
            return 0;
        case kRunArmHook:
            if (armHook) armHook(static_cast<int>(wParam));
            return 0;
        case kFlushList:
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
        case kCopyLogLine:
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
            KillTimer(hwnd, kTimerId);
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

    void OnCommand(int id, int code, HWND control) {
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
            for (Group* group : {&kbType, &osPlatform}) {
                const auto it = std::find(group->buttons.begin(), group->buttons.end(), control);
                if (it == group->buttons.end()) continue;
                group->Select(static_cast<int>(it - group->buttons.begin()));
            }
        }
    }

    void RunCommand(void (frmMain::*command)()) {
        ++commandDepth;
        (form.get()->*command)();
        --commandDepth;
        if (commandDepth == 0 && destroyPending && hwnd) DestroyWindow(hwnd);
    }

    // Unload runs at once and ends any pending wait; a command still on the stack finishes
    // unwinding before its controls are destroyed.
    void RequestClose() {
        if (!hwnd) return;
        form->Form_Unload();
        if (commandDepth > 0) {
            ShowWindow(hwnd, SW_HIDE);
            destroyPending = true;
            return;
        }
        DestroyWindow(hwnd);
    }

    void TimerArmed() {
        const int count = ++arms;
        if (armHook && hwnd) PostMessageA(hwnd, kRunArmHook, static_cast<WPARAM>(count), 0);
    }

    void PostFlush() {
        if (flushPosted || !hwnd) return;
        flushPosted = PostMessageA(hwnd, kFlushList, 0, 0) != 0;
    }

    void TakeSnapshot() {
        results.Flush();
        snapshot.lines = ReadLines();
        snapshot.selectedIndex = results.ListIndex();
        snapshot.textMsg = textMsg.Text();
        snapshot.kbType = kbType.Value();
        snapshot.osPlatform = osPlatform.Value();
    }

    std::vector<std::string> ReadLines() const {
        std::vector<std::string> lines;
        const int count = results.ListCount();
        lines.reserve(static_cast<std::size_t>(count));
        std::wstring line;
        for (int i = 0; i < count; ++i) {
            const LRESULT length = SendMessageW(results.hwnd, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            if (length < 0) {
                lines.emplace_back();
                continue;
            }
            line.assign(static_cast<std::size_t>(length) + 1, L'\0');
            const LRESULT copied = SendMessageW(results.hwnd, LB_GETTEXT, static_cast<WPARAM>(i),
                                                reinterpret_cast<LPARAM>(line.data()));
            line.resize(static_cast<std::size_t>(std::clamp<LRESULT>(copied, 0, length)));
            lines.push_back(Narrow(line));
        }
        return lines;
    }

    // lstResults' context menu: Copy, Copy All, Save Log... At the pointer, or under the selected
    // line when it was asked for from the keyboard.
    void ShowLogMenu(LPARAM at) {
        results.Flush();
        const HMENU menu = CreatePopupMenu();
        if (!menu) {
            Complain("the log's menu could not be created");
            return;
        }
        for (const LogMenuItem& item : LogMenu(results.ListIndex(), static_cast<std::size_t>(results.ListCount())))
            AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED),
                        kFirstMenuId + static_cast<UINT>(item.command), Widen(item.caption).c_str());
        POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
        if (at == -1) {
            RECT client{};
            GetClientRect(results.hwnd, &client);
            RECT line{};
            const int selected = results.ListIndex();
            if (selected < 0 || SendMessageW(results.hwnd, LB_GETITEMRECT, static_cast<WPARAM>(selected),
                                             reinterpret_cast<LPARAM>(&line)) == LB_ERR)
                line = client;
            point = {client.left, std::clamp(line.bottom, client.top, client.bottom)};
            ClientToScreen(results.hwnd, &point);
        }
        shownMenu = menu;
        menuChoice = 0;
        UINT chosen = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, hwnd, nullptr));
        if (!chosen) chosen = menuChoice;
        shownMenu = nullptr;
        DestroyMenu(menu);
        if (chosen >= kFirstMenuId && chosen <= kFirstMenuId + static_cast<UINT>(LogCommand::SaveLog))
            RunLogCommand(static_cast<LogCommand>(chosen - kFirstMenuId));
    }

    // A scripted answer: the menu that is up is read, then closed with the chosen item.
    void AnswerMenu() {
        const std::string wanted = *menuAnswer;
        menuAnswer.reset();
        std::vector<ShownMenuItem> items;
        const int count = shownMenu ? GetMenuItemCount(shownMenu) : 0;
        for (int i = 0; i < count; ++i) {
            wchar_t caption[64] = {};
            GetMenuStringW(shownMenu, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
            const UINT state = GetMenuState(shownMenu, static_cast<UINT>(i), MF_BYPOSITION);
            items.push_back({Narrow(caption), (state & (MF_GRAYED | MF_DISABLED)) == 0});
            if (items.back().caption == wanted && items.back().enabled)
                menuChoice = GetMenuItemID(shownMenu, i);
        }
        menus.push_back(std::move(items));
        EndMenu();
    }

    void RunLogCommand(LogCommand command) {
        results.Flush();
        const std::vector<std::string> lines = ReadLines();
        const int selected = results.ListIndex();
        switch (command) {
        case LogCommand::Copy:
            if (selected >= 0 && selected < static_cast<int>(lines.size()))
                PutOnClipboard(SelectedLogText(lines, selected));
            return;
        case LogCommand::CopyAll:
            if (!lines.empty()) PutOnClipboard(AllLogText(lines));
            return;
        case LogCommand::SaveLog:
            if (lines.empty()) return;
            const auto file = savePrompt ? savePrompt() : AskSaveFile();
            if (!file) return;
            if (const auto failure = SaveLogFile(*file, lines)) ShowMessageBox(std::string(kSaveLogTitle), *failure);
            return;
        }
    }

    void PutOnClipboard(const std::string& text) {
        const std::wstring wide = Widen(text);
        const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
        bool done = false;
        if (OpenClipboard(hwnd)) {
            if (EmptyClipboard()) {
                if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
                    if (void* target = GlobalLock(memory)) {
                        std::copy_n(wide.c_str(), wide.size() + 1, static_cast<wchar_t*>(target));
                        GlobalUnlock(memory);
                        done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
                    }
                    if (!done) GlobalFree(memory);
                }
            }
            CloseClipboard();
        }
        if (!done)
            ShowMessageBox("Copy", "The log could not be put on the clipboard (another program may be using it). "
                                   "Nothing was changed; try again.");
    }

    std::optional<std::filesystem::path> AskSaveFile() {
        static const wchar_t kFilter[] = L"Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
        std::wstring name(32768, L'\0');
        const std::wstring initial = L"tessarin-log.txt";
        std::copy(initial.begin(), initial.end(), name.begin());
        const std::wstring title = Widen(kSaveLogTitle);
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = hwnd;
        dialog.lpstrFilter = kFilter;
        dialog.lpstrFile = name.data();
        dialog.nMaxFile = static_cast<DWORD>(name.size());
        dialog.lpstrTitle = title.c_str();
        dialog.lpstrDefExt = L"txt";
        dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        if (!GetSaveFileNameW(&dialog)) {
            // Cancel gives no error; anything else is said, and the log stays in the window.
            if (const DWORD error = CommDlgExtendedError())
                ShowMessageBox(std::string(kSaveLogTitle),
                               "The file dialog could not be shown (error " + std::to_string(error) +
                                   "). Nothing was written; the log is still in the window.");
            return std::nullopt;
        }
        name.resize(std::wcslen(name.c_str()));
        return std::filesystem::path(name);
    }

    // The box is read and answered when it is activated, which is after it has been filled.
    static LRESULT CALLBACK AnswerMessageBox(int code, WPARAM wParam, LPARAM lParam) {
        Impl* self = answering;
        const auto box = reinterpret_cast<HWND>(wParam);
        if (code == HCBT_ACTIVATE && self && ClassName(box) == "#32770" &&
            std::find(self->answeredBoxes.begin(), self->answeredBoxes.end(), box) == self->answeredBoxes.end()) {
            self->answeredBoxes.push_back(box);
            self->boxes.push_back(ReadMessageBox(box, self->hwnd));
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static ShownMessageBox ReadMessageBox(HWND box, HWND owner) {
        ShownMessageBox shown{};
        shown.record.title = WindowText(box);
        const HWND text = GetDlgItem(box, kMessageBoxTextId);
        shown.record.text = WindowText(text);
        shown.textAsWritten = text && HasStyle(text, SS_NOPREFIX);
        shown.record.icon = "none";
        EnumChildWindows(box, &ReadMessageBoxChild, reinterpret_cast<LPARAM>(&shown.record));
        shown.ownedByForm = owner && GetWindow(box, GW_OWNER) == owner;
        shown.formDisabled = owner && !IsWindowEnabled(owner);
        return shown;
    }

    static BOOL CALLBACK ReadMessageBoxChild(HWND child, LPARAM data) {
        auto& record = *reinterpret_cast<MessageBoxRecord*>(data);
        if (!HasStyle(child, WS_VISIBLE)) return TRUE;
        const std::string kind = ClassName(child);
        if (lstrcmpiA(kind.c_str(), "Button") == 0) record.buttons.push_back(WindowText(child));
        if (lstrcmpiA(kind.c_str(), "Static") == 0 && (GetWindowLongPtrA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            SendMessageA(child, STM_GETICON, 0, 0) != 0)
            record.icon = "icon";
        return TRUE;
    }

    static inline thread_local Impl* answering = nullptr;

    MessageBoxMode mode;
    int showCommand;
    Group kbType, osPlatform;
    Button write, read;
    Edit textMsg;
    List results;
    Clock tmrDelay;
    std::unique_ptr<frmMain> form;

    HWND hwnd = nullptr;
    std::array<HWND, layout::kControls.size()> controls{};
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    std::vector<std::pair<layout::Font, HFONT>> fonts;
    bool gone = false;
    int commandDepth = 0;
    bool destroyPending = false;
    bool flushPosted = false;
    HWND lastFocus = nullptr;

    HMENU shownMenu = nullptr;
    UINT menuChoice = 0;
    std::optional<std::string> menuAnswer;
    std::vector<std::vector<ShownMenuItem>> menus;
    std::function<std::optional<std::filesystem::path>()> savePrompt;

    std::function<void(int)> armHook;
    int arms = 0;
    std::vector<ShownMessageBox> boxes;
    std::vector<HWND> answeredBoxes;
    std::vector<TimerTick> ticks;
    Snapshot snapshot;
};

Win32Form::Win32Form(SystemLookup lookup, MessageBoxMode mode, int showCommand)
    : impl_(std::make_unique<Impl>(lookup, mode, showCommand)) {}

int Win32Form::StartupShowCommand() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

Win32Form::~Win32Form() = default;

bool Win32Form::Load() {
    if (impl_->hwnd || impl_->gone) return impl_->hwnd != nullptr;
    if (!impl_->Create()) return false;
    impl_->form->Form_Load();
    return true;
}

void Win32Form::RunUntilGone() {
    MSG message;
    while (!impl_->gone) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == -1) {
            Complain("the message loop failed (GetMessage)");
            break;
        }
        if (got == 0) {
            impl_->RequestClose();
            continue;
        }
        impl_->Dispatch(message);
    }
}

void Win32Form::PumpPending() { impl_->PumpPending(); }

frmMain& Win32Form::Form() { return *impl_->form; }
const frmMain& Win32Form::Form() const { return *impl_->form; }
bool Win32Form::Gone() const { return impl_->gone; }
HWND Win32Form::Window() const { return impl_->hwnd; }
HWND Win32Form::Control(std::string_view name, int index) const { return impl_->Control(name, index); }
UINT Win32Form::Dpi() const { return impl_->dpi; }

void Win32Form::SelectOption(OptionGroupName group, int index) {
    Impl::Group& buttons = group == OptionGroupName::OptionKBType ? impl_->kbType : impl_->osPlatform;
    if (index >= 0 && index < static_cast<int>(buttons.buttons.size())) {
        // As a user does it: a click on the button, which clears the others of its frame.
        SendMessageA(buttons.buttons[static_cast<std::size_t>(index)], BM_CLICK, 0, 0);
    } else {
        buttons.Select(-1);
    }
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

std::vector<std::string> Win32Form::LogLines() const {
    if (impl_->gone) return impl_->snapshot.lines;
    impl_->results.Flush();
    return impl_->ReadLines();
}

int Win32Form::SelectedLogIndex() const {
    if (impl_->gone) return impl_->snapshot.selectedIndex;
    impl_->results.Flush();
    return impl_->results.ListIndex();
}

std::string Win32Form::TextMsg() const {
    return impl_->gone ? impl_->snapshot.textMsg : impl_->textMsg.Text();
}

int Win32Form::Selection(OptionGroupName group) const {
    const bool kb = group == OptionGroupName::OptionKBType;
    if (impl_->gone) return kb ? impl_->snapshot.kbType : impl_->snapshot.osPlatform;
    return (kb ? impl_->kbType : impl_->osPlatform).Value();
}

bool Win32Form::ButtonEnabled(std::string_view name) const {
    const HWND button = Control(name, -1);
    return button && IsWindowEnabled(button);
}

}  // namespace tessarin
