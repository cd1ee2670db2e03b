// What the scenario runners and the tests need from a toolkit adapter: raise a user's actions
// on a live frmMain and read the window back. Each adapter (headless, Qt, Win32) provides one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/control_layout.h"
#include "app/frm_main.h"

namespace tessarin {

enum class OptionGroupName { OptionKBType, OptionOSPlatform };

constexpr layout::ControlId ControlIdOf(OptionGroupName group) {
    return group == OptionGroupName::OptionKBType ? layout::ControlId::OptionKBType
                                                  : layout::ControlId::OptionOSPlatform;
}

struct MessageBoxRecord {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;  // as the box showed them
    std::string icon;                  // "none" when it showed no icon
};

class FormSession {
public:
    virtual ~FormSession() = default;

    // Creates the window and raises its Load event.
    virtual void Load() = 0;
    // A user's click: ignored, as the toolkit ignores it, while the button is disabled.
    virtual void ClickWrite() = 0;
    virtual void ClickRead() = 0;
    // -1 leaves no button of the group selected.
    virtual void SelectOption(OptionGroupName group, int index) = 0;
    // The user's close request: raises Unload, and the window goes.
    virtual void Close() = 0;
    // Each time tmrDelay is armed, `hook` runs later as a pending window event (so inside the
    // wait), with the number of arms since the hook was set.
    virtual void OnTimerArmed(std::function<void(int armCount)> hook) = 0;
    // Message boxes are answered with OK as soon as they are shown, and recorded.
    virtual std::vector<MessageBoxRecord> MessageBoxes() const = 0;

    virtual std::vector<std::string> LogLines() const = 0;
    virtual int SelectedLogIndex() const = 0;
    virtual std::string TextMsg() const = 0;
    virtual int Selection(OptionGroupName group) const = 0;
    virtual const frmMain& Form() const = 0;
};

}  // namespace tessarin
