// Win32Form, the native window's face: what the program and the sessions call, over the parts
// in the files beside it.
#include "app/win32/win32_form.h"

#include "app/win32/win32_form_impl.h"
#include "app/win32/win32_support.h"

namespace tessarin {

// Ties the controls' callbacks to the form and gives callers the means to load, drive and inspect
// the window. Load creates the window and then runs Form_Load; after that, RunUntilGone or
// PumpPending dispatches the messages from which clicks and ticks reach the form. Log, text and
// selection are read from the live controls until the window is gone, then from the snapshot taken
// while it was being destroyed.
Win32Form::Impl::Impl(SystemLookup lookup, MessageBoxMode boxMode, int show) : mode(boxMode), showCommand(show) {
    results.held = [this] { PostFlush(); };
    tmrDelay.armed = [this] { TimerArmed(); };
    tmrDelay.fired = [this](std::int64_t armedAt, std::int64_t firedAt) {
        ticks.push_back({armedAt, firedAt});
        form->tmrDelay_Timer();
    };
    // The form works on references to this object's own members, so it must not be used after
    // them.
    form = std::make_unique<frmMain>(FormControls{kbType, osPlatform, write, read, textMsg, results, tmrDelay, *this},
                                     lookup);
}

Win32Form::Impl::~Impl() {
    // Destroying the window sends its last messages through this object, so it happens while the
    // members still exist, and before the fonts its controls use are deleted.
    if (hwnd) DestroyWindow(hwnd);
    DeleteFonts(fonts);
}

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
    // A second call does not run Form_Load again, and a window that has been closed is not created
    // anew: the answer is then false.
    if (impl_->hwnd || impl_->gone) return impl_->hwnd != nullptr;
    if (!impl_->Create()) return false;
    impl_->form->Form_Load();
    return true;
}

void Win32Form::RunUntilGone() {
    MSG message;
    while (!impl_->gone) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        // GetMessage has three outcomes; -1 is an error and leaves the message unfilled, so it
        // must not be dispatched.
        if (got == -1) {
            win32::Complain("the message loop failed (GetMessage)");
            break;
        }
        if (got == 0) {
            // WM_QUIT asks for a close but does not end the loop, which runs until the window is
            // really destroyed.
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
HWND Win32Form::Control(layout::ControlId id, int index) const { return impl_->Control(id, index); }
HWND Win32Form::ControlAt(std::size_t place) const { return impl_->ControlAt(place); }
UINT Win32Form::Dpi() const { return impl_->dpi; }

void Win32Form::SelectOption(OptionGroupName group, int index) {
    win32::OptionButtons& buttons = impl_->Group(ControlIdOf(group));
    if (index >= 0 && index < static_cast<int>(buttons.buttons.size())) {
        // As a user does it: a click on the button, which clears the others of its frame.
        SendMessageA(buttons.buttons[static_cast<std::size_t>(index)], BM_CLICK, 0, 0);
    } else {
        // No click can leave a group without a selection, so any index out of range clears it
        // directly.
        buttons.Select(-1);
    }
}

std::vector<std::string> Win32Form::LogLines() const {
    if (impl_->gone) return impl_->snapshot.lines;
    // Applies a held redraw and selection first, so the list on screen agrees with what is
    // returned.
    impl_->results.Flush();
    return impl_->results.Lines();
}

int Win32Form::SelectedLogIndex() const {
    if (impl_->gone) return impl_->snapshot.selectedIndex;
    impl_->results.Flush();
    return impl_->results.ListIndex();
}

std::string Win32Form::TextMsg() const { return impl_->gone ? impl_->snapshot.textMsg : impl_->textMsg.Text(); }

int Win32Form::Selection(OptionGroupName group) const {
    const bool kb = group == OptionGroupName::OptionKBType;
    // The groups lose their buttons with the window, and Value would then give -1 whatever had
    // been selected.
    if (impl_->gone) return kb ? impl_->snapshot.kbType : impl_->snapshot.osPlatform;
    return impl_->Group(ControlIdOf(group)).Value();
}

bool Win32Form::ButtonEnabled(layout::ControlId button) const {
    const HWND control = Control(button);
    return control && IsWindowEnabled(control);
}

}  // namespace tessarin
