// The native Win32 toolkit adapter: frmMain's controls as plain user32 controls in one top-level
// window, laid out from the control table at the window's DPI. The program and the tests use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/control_layout.h"
#include "app/form_session.h"

#include <windows.h>

namespace tessarin {

class Win32Form final {
public:
    // Scripted: every message box is answered with OK as soon as it is shown.
    enum class MessageBoxMode { User, AnswerOk };

    // What a message box showed, read from its own window while it was up.
    struct ShownMessageBox {
        MessageBoxRecord record;
        bool ownedByForm;    // its owner is frmMain's window
        bool formDisabled;   // frmMain's window took no input meanwhile (modal)
        bool textAsWritten;  // its text showed "&" as itself, not as a mnemonic
    };

    // One tick of tmrDelay that reached frmMain, in microseconds of a steady clock.
    struct TimerTick {
        std::int64_t armedAt;
        std::int64_t firedAt;
    };

    struct ShownMenuItem {
        std::string caption;
        bool enabled;
    };

    // `showCommand` is how the window is first shown (ShowWindow's command).
    Win32Form(SystemLookup lookup, MessageBoxMode mode, int showCommand = SW_SHOWNORMAL);
    // The show command that the program's starter passed (STARTUPINFO), as WinMain's nCmdShow.
    static int StartupShowCommand();
    ~Win32Form();
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

    // Creates the window and its controls, then raises Load (which shows it). False, after a
    // line on stderr, when the window cannot be created.
    bool Load();
    // Runs the window's events until the window is gone; the program's main loop.
    void RunUntilGone();
    // Runs what is pending now, without waiting.
    void PumpPending();

    frmMain& Form();
    const frmMain& Form() const;
    bool Gone() const;
    HWND Window() const;
    // The control (the button of that index, for an option group); null when gone.
    HWND Control(layout::ControlId id, int index = 0) const;
    // The control at that place in the control table.
    HWND ControlAt(std::size_t place) const;
    UINT Dpi() const;

    // As a user selects: a click on the button of that index; -1 clears the group.
    void SelectOption(OptionGroupName group, int index);

    // Each arming of tmrDelay posts `hook` as a window event, with the count of arms.
    void OnTimerArmed(std::function<void(int)> hook);
    const std::vector<ShownMessageBox>& MessageBoxes() const;
    // Scripted: the next context menu is read while it is up, recorded, and closed with the item
    // of that caption chosen (none when it is missing or disabled).
    void AnswerNextMenu(std::string caption);
    const std::vector<std::vector<ShownMenuItem>>& Menus() const;
    // Scripted: Save Log... asks this for the file instead of showing the file dialog.
    void OnSaveLogPrompt(std::function<std::optional<std::filesystem::path>()> prompt);
    const std::vector<TimerTick>& Ticks() const;

    // Read back from the controls; after the window is gone, from what they held at its end.
    std::vector<std::string> LogLines() const;
    int SelectedLogIndex() const;
    std::string TextMsg() const;
    int Selection(OptionGroupName group) const;
    bool ButtonEnabled(layout::ControlId button) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessarin
