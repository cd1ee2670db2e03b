// The shared window tests on the Qt toolkit, with its widgets read back.
#include <QPushButton>
#include <QRadioButton>

#include "app/control_layout.h"
#include "qt_test_support.h"
#include "support/form_session_test.h"

namespace tessarin::test {
namespace {

using qt_test::Control;

// A missing button is a test failure and counts as disabled, so the caller gets an answer and no
// null pointer is followed.
bool Enabled(layout::ControlId id) {
    const auto* button = Control<QPushButton>(std::string(layout::ControlOf(id).name));
    if (button == nullptr) ADD_FAILURE() << layout::ControlOf(id).name << " is not in the window";
    return button != nullptr && button->isEnabled();
}

// The callbacks look the widgets up by object name at each call, so the shared tests compare what
// the window shows at that moment, not what the session reports.
SessionFactory Qt() {
    SessionFactory factory;
    factory.toolkit = "Qt";
    factory.make = [](SystemLookup lookup) { return qt_test::Toolkit().MakeSession(lookup); };
    factory.buttons = [](const FormSession&) {
        return ButtonStates{Enabled(layout::ControlId::Cmd_WriteConfiguration),
                            Enabled(layout::ControlId::Cmd_ReadConfiguration)};
    };
    factory.window = [] {
        const QWidget* window = qt_test::FormWindow();
        // No window at all is told apart from one that exists but is hidden.
        if (window == nullptr) return WindowState::Gone;
        return window->isVisible() ? WindowState::Shown : WindowState::Hidden;
    };
    // Closing hides this window without destroying it, so the shared tests must expect Hidden
    // here, not Gone.
    factory.afterClose = WindowState::Hidden;
    // The result is a list, so a group with no button checked, or with two, shows up as such.
    factory.checkedButtons = [](OptionGroupName group) {
        const layout::ControlId id = ControlIdOf(group);
        std::vector<int> checked;
        for (int i = 0; i < layout::GroupSize(id); ++i) {
            // A radio button is named after its group with its index in parentheses, counted from
            // 0, as in "OptionKBType(0)".
            const std::string name = std::string(layout::ControlOf(id).name) + "(" + std::to_string(i) + ")";
            const auto* button = Control<QRadioButton>(name);
            if (button == nullptr)
                ADD_FAILURE() << name << " is not in the window";
            else if (button->isChecked())
                checked.push_back(i);
        }
        return checked;
    };
    return factory;
}

INSTANTIATE_TEST_SUITE_P(Toolkit, FormSessionTest, testing::Values(Qt()), ToolkitName);

}  // namespace
}  // namespace tessarin::test
