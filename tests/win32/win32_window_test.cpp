// The native window against the control table: places, sizes and fonts at the window's DPI,
// the kinds of control and their initial state. What the window shows through its session,
// the same on every toolkit, is checked in tests/support.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/documented_layout.h"
#include "win32_fixture.h"

namespace tessarin::test {
namespace {

using layout::ControlKind;

// The font a control shows: its own, else the window's (the option buttons are not bold).
const layout::Font& ExpectedFont(const layout::Control& c) {
    return c.font.family.empty() ? layout::kWindow.font : c.font;
}

std::string Text(HWND hwnd) {
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

void ExpectLaidOutAt(const Win32Form& form, UINT dpi) {
    ASSERT_EQ(form.Dpi(), dpi);
    const int at = static_cast<int>(dpi);
    // The DPIs whose documented numbers the conversion was checked at, by hand.
    ASSERT_TRUE(at == 96 || at == 120 || at == 144) << at;
    RECT client{};
    GetClientRect(form.Window(), &client);
    EXPECT_EQ(client.right, documented::Pixels(documented::kWindow.width, at));
    EXPECT_EQ(client.bottom, documented::Pixels(documented::kWindow.height, at));
    EXPECT_EQ(Text(form.Window()), layout::kWindow.caption);

    ASSERT_EQ(layout::kControls.size(), documented::kControls.size()) << "a control without its documented place";
    for (const auto& c : layout::kControls) {
        SCOPED_TRACE(ControlName(c) + " at " + std::to_string(dpi) + " dpi");
        const HWND control = form.ControlAt(PlaceOf(c));
        ASSERT_NE(control, nullptr);
        const auto place = documented::InClientArea(c.name, c.index, at);
        ASSERT_TRUE(place.has_value()) << "no documented place";
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, form.Window(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ((documented::PixelRect{r.left, r.top, r.right - r.left, r.bottom - r.top}), *place);
        EXPECT_EQ(Text(control), c.caption);

        const auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        LOGFONTA shown{};
        ASSERT_NE(GetObjectA(font, sizeof shown, &shown), 0);
        const layout::Font& expected = ExpectedFont(c);
        EXPECT_EQ(std::string(shown.lfFaceName), expected.family);
        EXPECT_EQ(shown.lfHeight, -std::lround(expected.points * dpi / 72.0)) << expected.points << " pt";
        EXPECT_EQ(shown.lfWeight, expected.bold ? FW_BOLD : FW_NORMAL);
    }
}

TEST_F(Win32WindowTest, ControlsSitWhereTheTableSaysAtTheWindowsDpi) {
    Win32Form& form = Open(Bus(1, false));
    ExpectLaidOutAt(form, form.Dpi());

    // Moved to monitors of other DPIs, the window lays itself out again.
    for (const UINT dpi : {144u, 120u, 96u}) {
        RECT suggested{40, 30, 900, 900};
        SendMessageA(form.Window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        ExpectLaidOutAt(form, dpi);
    }
}

TEST_F(Win32WindowTest, ControlsAreOfTheKindsTheTableNames) {
    Win32Form& form = Open(Bus(1, false));
    struct Kind {
        ControlKind kind;
        const char* windowClass;
        LONG_PTR required;   // style bits that must be set
        LONG_PTR forbidden;  // style bits that must not be set
    };
    const Kind kinds[] = {
        {ControlKind::Frame, "Button", BS_GROUPBOX, WS_TABSTOP},
        {ControlKind::OptionButton, "Button", BS_AUTORADIOBUTTON, 0},
        {ControlKind::CommandButton, "Button", BS_PUSHBUTTON | WS_TABSTOP, BS_DEFPUSHBUTTON},
        {ControlKind::TextBox, "Edit", ES_MULTILINE | ES_READONLY | WS_TABSTOP, WS_VSCROLL | WS_HSCROLL},
        {ControlKind::ListBox, "ListBox", WS_TABSTOP, LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL},
    };
    for (const auto& c : layout::kControls) {
        SCOPED_TRACE(ControlName(c));
        const auto kind =
            std::find_if(std::begin(kinds), std::end(kinds), [&](const Kind& k) { return k.kind == c.kind; });
        ASSERT_NE(kind, std::end(kinds));
        const HWND control = form.ControlAt(PlaceOf(c));
        char windowClass[32] = {};
        GetClassNameA(control, windowClass, sizeof windowClass);
        EXPECT_EQ(lstrcmpiA(windowClass, kind->windowClass), 0) << windowClass;
        const LONG_PTR style = GetWindowLongPtrA(control, GWL_STYLE);
        if (c.kind == ControlKind::OptionButton || c.kind == ControlKind::Frame) {
            EXPECT_EQ(style & BS_TYPEMASK, kind->required & BS_TYPEMASK);
        } else {
            EXPECT_EQ(style & kind->required, kind->required);
        }
        EXPECT_EQ(style & kind->forbidden, 0);
        if (c.kind == ControlKind::OptionButton) {
            // Each frame's buttons are one exclusive group: only the first opens it.
            EXPECT_EQ((style & WS_GROUP) != 0, c.index == 0);
            EXPECT_EQ(SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED, c.initiallySelected);
        }
    }
    // The state after Load as the session reads it: tests/support, on every toolkit.
}

}  // namespace
}  // namespace tessarin::test
