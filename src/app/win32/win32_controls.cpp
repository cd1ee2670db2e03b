// The user32 controls behind frmMain's toolkit surface.
#include "app/win32/win32_controls.h"

#include <algorithm>

#include "app/win32/win32_support.h"
#include "app/win32/win32_text.h"

namespace tessarin::win32 {

// Carries the toolkit's calls to user32 controls as messages and reads their state back. The log
// list takes lines at once but holds its redraw and selection until Flush, which it requests
// through its callback. The delay timer arms SetTimer and a waitable timer for the same period;
// both end in Tick, where the clock alone decides whether to arm again or raise the event.
int OptionButtons::Value() const {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (SendMessageA(buttons[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
    return -1;
}

void OptionButtons::Select(int index) {
    const bool valid = index >= 0 && index < static_cast<int>(buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const bool on = valid && static_cast<int>(i) == index;
        SendMessageA(buttons[i], BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // Comes after the checks are set, because it reads the selection back from the buttons.
    KeepTabStop();
}

void OptionButtons::KeepTabStop() {
    const int selected = Value();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        SetStyleBits(buttons[i], WS_TABSTOP, static_cast<int>(i) == std::max(selected, 0));
}

void PushButton::SetEnabled(bool enabled) {
    if (!hwnd) return;
    if (!enabled) {
        // Asked before disabling, since a disabled button no longer holds the focus.
        if (GetFocus() == hwnd) hadFocus = true;
        EnableWindow(hwnd, FALSE);
        return;
    }
    EnableWindow(hwnd, TRUE);
    if (hadFocus) {
        hadFocus = false;
        const HWND focus = GetFocus();
        // Takes the focus back only when no control has it, so a user who has moved on to another
        // one is left there.
        if (!focus || focus == GetParent(hwnd)) SetFocus(hwnd);
    }
}

std::string ReadOnlyEdit::Text() const { return Narrow(WideWindowText(hwnd)); }

void ReadOnlyEdit::SetText(const std::string& text) {
    if (hwnd && !SetWindowTextW(hwnd, Widen(text).c_str())) Complain("Text_Msg refused its text");
}

void LogListBox::AddItem(std::string_view line) {
    if (!hwnd) return;
    HoldRedraw();
    const std::wstring text = Widen(line);
    const LRESULT result = SendMessageW(hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // Complains once per list; without the flag, a long search would repeat the message for each
    // refused line.
    if ((result == LB_ERR || result == LB_ERRSPACE) && !refused) {
        refused = true;
        Complain("lstResults refused a line (out of memory); later lines may be missing");
    }
}

int LogListBox::ListCount() const {
    if (!hwnd) return 0;
    const LRESULT count = SendMessageA(hwnd, LB_GETCOUNT, 0, 0);
    return count < 0 ? 0 : static_cast<int>(count);
}

void LogListBox::SetListIndex(int index) {
    if (!hwnd) return;
    HoldRedraw();
    // Lines are added at once, so the count is current here: with 5 lines, index 4 is kept and 5
    // becomes -1, which clears the selection.
    pendingIndex = index >= 0 && index < ListCount() ? index : -1;
    selectionPending = true;
}

int LogListBox::ListIndex() const {
    // Until Flush the control still has the old selection, so the pending one is the answer.
    if (selectionPending) return pendingIndex;
    if (!hwnd) return -1;
    const LRESULT index = SendMessageA(hwnd, LB_GETCURSEL, 0, 0);
    return index < 0 ? -1 : static_cast<int>(index);
}

void LogListBox::HoldRedraw() {
    if (!redrawHeld) {
        SendMessageA(hwnd, WM_SETREDRAW, FALSE, 0);
        redrawHeld = true;
    }
    // Called on every change, also when the redraw is already held; the receiver has to drop
    // repeats.
    if (held) held();
}

void LogListBox::Flush() {
    if (!hwnd) return;
    if (redrawHeld) {
        SendMessageA(hwnd, WM_SETREDRAW, TRUE, 0);
        redrawHeld = false;
    }
    if (selectionPending) {
        SendMessageA(hwnd, LB_SETCURSEL, static_cast<WPARAM>(pendingIndex), 0);
        selectionPending = false;
    }
    // Turning the redraw on does not paint what changed while it was off, so the whole list is
    // marked for repainting.
    InvalidateRect(hwnd, nullptr, TRUE);
}

std::vector<std::string> LogListBox::Lines() const {
    std::vector<std::string> lines;
    const int count = ListCount();
    lines.reserve(static_cast<std::size_t>(count));
    std::wstring line;
    for (int i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(hwnd, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0) {
            // An unreadable line keeps its place as an empty one, so positions still match the
            // list's indexes.
            lines.emplace_back();
            continue;
        }
        // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence one more
        // character, cut off again below.
        line.assign(static_cast<std::size_t>(length) + 1, L'\0');
        const LRESULT copied =
            SendMessageW(hwnd, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<std::size_t>(std::clamp<LRESULT>(copied, 0, length)));
        lines.push_back(Narrow(line));
    }
    return lines;
}

namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, from Windows 10 1803 on; an ordinary waitable timer
// elsewhere (its end still comes no later than SetTimer's).
constexpr DWORD kHighResolutionTimer = 0x00000002;

// The waitable timer signals this long before the period ends and the rest is spun through:
// its signal may come about a millisecond late, and the window's events wait no longer.
constexpr std::int64_t kFinalSpinMicroseconds = 1000;

HANDLE CreatePeriodEnd() {
    using CreateEx = HANDLE(WINAPI*)(SECURITY_ATTRIBUTES*, const wchar_t*, DWORD, DWORD);
    static const auto createEx = SystemFunction<CreateEx>("kernel32.dll", "CreateWaitableTimerExW");
    HANDLE timer = createEx ? createEx(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS) : nullptr;
    // Auto-reset, like the one above: the wait that wakes on it clears the signal, so one period
    // end wakes the loop once.
    if (!timer) timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (!timer) Complain("tmrDelay has no waitable timer (CreateWaitableTimer failed): it ends by SetTimer alone");
    return timer;
}

}  // namespace

// Keeps a reference to the caller's handle, not a copy, so a window created or destroyed later is
// noticed; that variable must outlive the timer.
DelayTimer::DelayTimer(const HWND& window) : window_(window), periodEnd_(CreatePeriodEnd()) {}

DelayTimer::~DelayTimer() {
    if (periodEnd_) CloseHandle(periodEnd_);
}

// A new interval starts the count again.
void DelayTimer::SetInterval(int milliseconds) {
    interval = milliseconds;
    if (!enabled) return;
    armedAt = NowMicroseconds();
    ArmForRest();
}

// Enabling a running timer changes nothing, as for any timer control.
void DelayTimer::SetEnabled(bool on) {
    if (on == enabled) return;
    enabled = on;
    if (!on) {
        Disarm();
        return;
    }
    armedAt = NowMicroseconds();
    ArmForRest();
    if (armed) armed();
}

void DelayTimer::Disarm() {
    if (window_) KillTimer(window_, kDelayTimerId);
    if (periodEnd_) CancelWaitableTimer(periodEnd_);
}

void DelayTimer::ArmForRest() {
    if (!window_) return;
    // A zero or negative interval stops the ticks while the timer still counts as enabled.
    if (interval <= 0) {
        Disarm();
        return;
    }
    // Microseconds left, at least 1. With an interval of 500 and 200 µs gone, the rest is 499800:
    // SetTimer gets 500 ms and the waitable timer 498800 µs. The floor also keeps the due time
    // below negative, as zero or more would mean an absolute time.
    const std::int64_t rest = std::max<std::int64_t>(armedAt + std::int64_t{interval} * 1000 - NowMicroseconds(), 1);
    // Rounded up: a tick that came before the end would only re-arm.
    if (!SetTimer(window_, kDelayTimerId, static_cast<UINT>((rest + 999) / 1000), nullptr))
        Complain("tmrDelay could not be armed (SetTimer failed)");
    // Negative: relative to now, in units of 100 ns.
    LARGE_INTEGER due;
    due.QuadPart = -std::max<std::int64_t>(rest - kFinalSpinMicroseconds, 1) * 10;
    if (periodEnd_ && !SetWaitableTimer(periodEnd_, &due, 0, nullptr, nullptr, FALSE))
        Complain("tmrDelay's waitable timer could not be set: it ends by SetTimer alone");
}

void DelayTimer::Tick() {
    // A WM_TIMER already queued or a signal already given survives Disarm, so a tick can still
    // arrive after disabling; it must not raise the event.
    if (!enabled) {
        Disarm();
        return;
    }
    std::int64_t now = NowMicroseconds();
    const std::int64_t due = armedAt + std::int64_t{interval} * 1000;
    // More than the final millisecond is left: arms again from the same start, so an early tick
    // does not lengthen the period.
    if (due - now > kFinalSpinMicroseconds) {
        ArmForRest();
        return;
    }
    while (now < due) {
        YieldProcessor();
        now = NowMicroseconds();
    }
    if (fired) fired(armedAt, now);
    // Still enabled after its event: it goes on ticking at its interval.
    if (enabled) {
        // The next period counts from the firing, not from the due time or the handler's end: due
        // at 500 ms but fired at 503, it is next due at 1003, even if the handler took 20.
        armedAt = now;
        ArmForRest();
    }
}

}  // namespace tessarin::win32
