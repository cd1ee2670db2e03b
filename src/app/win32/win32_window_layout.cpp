// Creation and placement of the native window: the window class, the controls of the control
// table in tab order, and their places, sizes and fonts at the window's DPI, again whenever the
// window moves to a monitor of another DPI.
#include "app/win32/win32_form_impl.h"

#include <algorithm>
#include <cmath>

#include <commctrl.h>

#include "app/window_placement.h"
#include "app/win32/win32_support.h"
#include "app/win32/win32_text.h"

namespace tessarin {
namespace {

using win32::Complain;

constexpr const char* kWindowClass = "TessarinFrmMain";
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which the dialog keys send
constexpr int kAppIconId = 1;         // the icon of the program's resources, when it has one

// No WS_CLIPCHILDREN: the group boxes are see-through and the window paints behind them.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT WindowDpi(HWND hwnd) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = win32::User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow && hwnd) {
        if (const UINT dpi = getDpiForWindow(hwnd)) return dpi;
    }
    return SystemDpi();
}

RECT WindowRectForClient(RECT client, DWORD style, DWORD exStyle, UINT dpi) {
    using AdjustFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = win32::User32Function<AdjustFunction>("AdjustWindowRectExForDpi");
    if (!adjustForDpi || !adjustForDpi(&client, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&client, style, FALSE, exStyle);
    return client;
}

int Px(int twips, UINT dpi) { return layout::TwipsToPixels(twips, static_cast<double>(dpi)); }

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

// The work area of the screen that holds `point`, or of the nearest one.
ScreenRect WorkAreaAt(POINT point) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT area{};
    if (GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info))
        area = info.rcWork;
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return {area.left, area.top, area.right, area.bottom};
}

}  // namespace

bool Win32Form::Impl::Create() {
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
    CreateWindowExA(kExStyle, kWindowClass, std::string(layout::kWindow.caption).c_str(), kStyle, frame.left, frame.top,
                    frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleA(nullptr),
                    this);
    if (!hwnd) {
        Complain("the window could not be created");
        return false;
    }
    ApplyDpi(WindowDpi(hwnd), nullptr);
    return true;
}

RECT Win32Form::Impl::DesignWindowRect(UINT atDpi) const {
    const auto& w = layout::kWindow;
    const int left = Px(w.left, atDpi);
    const int top = Px(w.top, atDpi);
    return WindowRectForClient({left, top, left + Px(w.width, atDpi), top + Px(w.height, atDpi)}, kStyle, kExStyle,
                               atDpi);
}

void Win32Form::Impl::CreateControls() {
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
            wide ? CreateWindowExW(exStyle, win32::Widen(windowClass).c_str(), win32::Widen(c.caption).c_str(), style,
                                   0, 0, 0, 0, hwnd, id, instance, nullptr)
                 : CreateWindowExA(exStyle, windowClass, std::string(c.caption).c_str(), style, 0, 0, 0, 0, hwnd, id,
                                   instance, nullptr);
        if (!control) Complain("a control of the window could not be created");
        controls[i] = control;
        if (c.kind == layout::ControlKind::OptionButton) {
            win32::OptionButtons& group = Group(layout::GroupAt(i));
            if (group.buttons.size() <= static_cast<std::size_t>(c.index))
                group.buttons.resize(static_cast<std::size_t>(c.index) + 1);
            group.buttons[static_cast<std::size_t>(c.index)] = control;
        }
    }
    write.hwnd = Control(layout::ControlId::Cmd_WriteConfiguration);
    read.hwnd = Control(layout::ControlId::Cmd_ReadConfiguration);
    textMsg.hwnd = Control(layout::ControlId::Text_Msg);
    results.hwnd = Control(layout::ControlId::lstResults);
    if (textMsg.hwnd) SetWindowSubclass(textMsg.hwnd, &win32::TextBoxKeys, 1, 0);
    if (results.hwnd) SetWindowSubclass(results.hwnd, &win32::ListBoxKeys, 1, 0);
    for (std::size_t i = 0; i < layout::kControls.size(); ++i) {
        const auto& c = layout::kControls[i];
        if (c.kind != layout::ControlKind::OptionButton || !c.initiallySelected) continue;
        Group(layout::GroupAt(i)).Select(c.index);
    }
}

void Win32Form::Impl::ApplyDpi(UINT newDpi, const RECT* suggested) {
    dpi = newDpi;
    std::vector<std::pair<layout::Font, HFONT>> newFonts;
    for (std::size_t i = 0; i < layout::kControls.size(); ++i) {
        const auto& c = layout::kControls[i];
        const HWND control = controls[i];
        if (!control) continue;
        int left = Px(c.left, dpi);
        int top = Px(c.top, dpi);
        if (c.kind == layout::ControlKind::OptionButton) {
            const layout::Control& frame = layout::ControlOf(layout::FrameOf(layout::GroupAt(i)));
            left += Px(frame.left, dpi);
            top += Px(frame.top, dpi);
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
    // The frame the system really drew may differ from the one computed for the DPI (an older
    // system, or a frame not yet redrawn at the new DPI): the client area decides.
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
    // At its design place only where the whole window is then inside the work area; a new DPI
    // keeps the place the system proposes.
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

void Win32Form::Impl::DeleteFonts(std::vector<std::pair<layout::Font, HFONT>>& set) {
    for (auto& entry : set)
        if (entry.second) DeleteObject(entry.second);
    set.clear();
}

}  // namespace tessarin
