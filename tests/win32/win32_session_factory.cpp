// The shared window tests on the native window, with its controls read back. Other suites run
// windows at the same time: only this thread's frmMain counts.
#include <string>

#include "app/control_layout.h"
#include "app/win32/win32_session.h"
#include "support/form_session_test.h"
#include "this_threads_form.h"

#include <windows.h>

namespace tessarin::test {
namespace {

// A button of the window found as a user finds it: by its caption.
HWND Button(const layout::Control& c) {
    const HWND form = ThisThreadsForm();
    for (HWND child = form ? GetWindow(form, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT)) {
        char text[64] = {};
        GetWindowTextA(child, text, sizeof text);
        if (text == c.caption) return child;
    }
    ADD_FAILURE() << "no control captioned \"" << c.caption << "\"";
    return nullptr;
}

SessionFactory Win32() {
    SessionFactory factory;
    factory.toolkit = "Win32";
    factory.make = [](SystemLookup lookup) { return MakeWin32Session(lookup); };
    factory.buttons = [](const FormSession&) {
        const HWND write = Button(layout::ControlOf(layout::ControlId::Cmd_WriteConfiguration));
        const HWND read = Button(layout::ControlOf(layout::ControlId::Cmd_ReadConfiguration));
        return ButtonStates{write && IsWindowEnabled(write), read && IsWindowEnabled(read)};
    };
    factory.window = [] {
        const HWND form = ThisThreadsForm();
        if (!form) return WindowState::Gone;
        return IsWindowVisible(form) ? WindowState::Shown : WindowState::Hidden;
    };
    factory.afterClose = WindowState::Gone;
    factory.checkedButtons = [](OptionGroupName group) {
        const layout::ControlId id = ControlIdOf(group);
        std::vector<int> checked;
        for (int i = 0; i < layout::GroupSize(id); ++i) {
            const HWND button = Button(layout::ControlOf(id, i));
            if (button && SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED) checked.push_back(i);
        }
        return checked;
    };
    return factory;
}

INSTANTIATE_TEST_SUITE_P(Toolkit, FormSessionTest, testing::Values(Win32()), ToolkitName);

}  // namespace
}  // namespace tessarin::test
