// The toolkit surface of frmMain on user32 controls: option groups, command buttons, Text_Msg,
// lstResults and tmrDelay. Each class only translates; the window's logic stays in frmMain.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/toolkit.h"

#include <windows.h>

namespace tessarin::win32 {

// The radio buttons of one frame, by their index in the group. Tab enters the group at its
// selected button, at the first one when none is selected.
struct OptionButtons final : OptionGroup {
    std::vector<HWND> buttons;
    int Value() const override;
    void Select(int index) override;
    void KeepTabStop();
};

// A disabled button loses the focus; a keyboard user gets it back with the button.
struct PushButton final : CommandButton {
    HWND hwnd = nullptr;
    bool hadFocus = false;
    void SetEnabled(bool enabled) override;
};

struct ReadOnlyEdit final : TextBox {
    HWND hwnd = nullptr;
    std::string Text() const override;
    void SetText(const std::string& text) override;
};

// Lines go in at once; the redraw and the selection are applied once per turn of the event
// loop (Flush, which the window posts through `held`), so a search that adds thousands of lines
// does not repaint for each.
struct LogListBox final : ListBox {
    HWND hwnd = nullptr;
    std::function<void()> held;  // the redraw is held: a Flush is wanted soon
    bool redrawHeld = false;
    bool selectionPending = false;
    int pendingIndex = -1;
    bool refused = false;

    void AddItem(std::string_view line) override;
    int ListCount() const override;
    void SetListIndex(int index) override;
    int ListIndex() const override;
    void Flush();
    // Every line as the list holds it.
    std::vector<std::string> Lines() const;

private:
    void HoldRedraw();
};

inline constexpr UINT_PTR kDelayTimerId = 1;

// SetTimer may deliver a tick a little early; such a tick re-arms for the rest of the interval,
// so the Timer event never comes before the interval has passed. SetTimer counts in the
// system's clock ticks (15.6 ms unless a program asks for finer ones) and may come that late:
// a waitable timer, high-resolution where Windows has them, signals a millisecond before the
// end of the period, the command's wait for events wakes on it (PeriodEnd) as on a message,
// and the tick spins through the rest.
struct DelayTimer final : Timer {
    explicit DelayTimer(const HWND& window);
    ~DelayTimer() override;
    DelayTimer(const DelayTimer&) = delete;
    DelayTimer& operator=(const DelayTimer&) = delete;
    std::function<void()> armed;                                            // it went from off to on
    std::function<void(std::int64_t armedAt, std::int64_t firedAt)> fired;  // raise its event
    int interval = 0;
    bool enabled = false;
    std::int64_t armedAt = 0;

    void SetInterval(int milliseconds) override;
    void SetEnabled(bool on) override;
    // WM_TIMER of kDelayTimerId, or PeriodEnd signalled.
    void Tick();
    // Signalled at the end of the running period; null when no waitable timer could be made,
    // and WM_TIMER alone ends the period.
    HANDLE PeriodEnd() const { return periodEnd_; }

private:
    void ArmForRest();
    void Disarm();
    const HWND& window_;
    HANDLE periodEnd_ = nullptr;
};

}  // namespace tessarin::win32
