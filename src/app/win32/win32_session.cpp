// The scripted session on the native window, and the interactive program's window. A session
// acts as a user does: button clicks are BM_CLICK on the real controls, a close is WM_CLOSE.
#include "app/win32/win32_session.h"

#include <commctrl.h>

#include "app/win32/win32_form.h"

namespace tessarin {
namespace {

// One Win32Form is either scripted or run for a user. The session has message boxes answered for
// it and pumps pending messages after it loads, clicks, selects or closes, so that the effects can
// be read back once the call returns. The interactive window leaves the boxes to the user and
// stays in its message loop until it is gone. Both paths initialise the standard control classes
// before the form exists.
void InitCommonControls6() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

class Win32Session final : public FormSession {
public:
    explicit Win32Session(SystemLookup lookup) : form_(lookup, Win32Form::MessageBoxMode::AnswerOk) {}

    void Load() override {
        form_.Load();
        form_.PumpPending();
    }
    void ClickWrite() override { Click(layout::ControlId::Cmd_WriteConfiguration); }
    void ClickRead() override { Click(layout::ControlId::Cmd_ReadConfiguration); }

    void SelectOption(OptionGroupName group, int index) override {
        form_.SelectOption(group, index);
        form_.PumpPending();
    }

    void Close() override {
        // Sent rather than posted, so the close has been handled before the pump; with no window
        // left, only the pump runs.
        if (form_.Window()) SendMessageA(form_.Window(), WM_CLOSE, 0, 0);
        form_.PumpPending();
    }

    void OnTimerArmed(std::function<void(int armCount)> hook) override { form_.OnTimerArmed(std::move(hook)); }

    std::vector<MessageBoxRecord> MessageBoxes() const override {
        std::vector<MessageBoxRecord> records;
        // Only the record is passed on; the ownership, modality and text flags stay with
        // Win32Form.
        for (const auto& shown : form_.MessageBoxes()) records.push_back(shown.record);
        return records;
    }

    std::vector<std::string> LogLines() const override { return form_.LogLines(); }
    int SelectedLogIndex() const override { return form_.SelectedLogIndex(); }
    std::string TextMsg() const override { return form_.TextMsg(); }
    int Selection(OptionGroupName group) const override { return form_.Selection(group); }
    const frmMain& Form() const override { return form_.Form(); }

private:
    // A disabled button takes no click, as for a user.
    void Click(layout::ControlId id) {
        const HWND button = form_.Control(id);
        // A missing button or an unloaded form is passed over in the same way, without pumping.
        if (!button || !IsWindowEnabled(button) || form_.Form().Unloaded()) return;
        // The click's handler has run when this returns; the pump then takes what it posted.
        SendMessageA(button, BM_CLICK, 0, 0);
        form_.PumpPending();
    }

    Win32Form form_;
};

}  // namespace

std::unique_ptr<FormSession> MakeWin32Session(SystemLookup lookup) {
    InitCommonControls6();
    return std::make_unique<Win32Session>(lookup);
}

int RunWin32Window(SystemLookup lookup) {
    InitCommonControls6();
    Win32Form form(lookup, Win32Form::MessageBoxMode::User, Win32Form::StartupShowCommand());
    if (!form.Load()) {
        // There is no window to own this box, hence the null owner; the exit code is then 1
        // instead of 0.
        MessageBoxA(nullptr, " The window could not be created. ", "Error Message", MB_OK);
        return 1;
    }
    form.RunUntilGone();
    return 0;
}

}  // namespace tessarin
