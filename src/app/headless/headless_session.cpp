// The headless toolkit. The virtual clock only moves when the window waits with nothing
// pending, and then straight to the next tick of tmrDelay, so a test runs a whole Read in
// microseconds; the real-time clock sleeps until that tick is due.
#include "app/headless/headless_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/control_layout.h"
#include "app/real_time_wait.h"

namespace tessarin {

// Stands in for the window, its controls and its timer, and plays the form's event loop in memory.
// A click calls the form's command directly; during a settle delay that command calls DoEvents
// until the delay is over or the window is closed. A turn runs the events posted so far or, when
// there are none and the timer is armed, waits for it and raises its tick. Arming the timer posts
// the hook. The session and the form share the control objects, so each reads what the other has
// set.
struct HeadlessSession::Controls final : WindowHost {
    struct Group final : OptionGroup {
        int value = -1;
        int count = 0;
        int Value() const override { return value; }
        void Select(int index) override { value = index >= 0 && index < count ? index : -1; }
    };
    struct Button final : CommandButton {
        bool enabled = true;
        void SetEnabled(bool on) override { enabled = on; }
    };
    struct TextField final : TextBox {
        std::string text;
        std::string Text() const override { return text; }
        void SetText(const std::string& t) override { text = t; }
    };
    struct List final : ListBox {
        std::vector<std::string> items;
        int index = -1;
        void AddItem(std::string_view line) override { items.emplace_back(line); }
        int ListCount() const override { return static_cast<int>(items.size()); }
        void SetListIndex(int i) override { index = i >= 0 && i < ListCount() ? i : -1; }
        int ListIndex() const override { return index; }
    };
    using Steady = std::chrono::steady_clock;

    struct Clock final : Timer {
        Controls* owner = nullptr;
        int interval = 0;
        bool enabled = false;
        std::int64_t armedAt = 0;
        Steady::time_point armedAtReal;
        void SetInterval(int ms) override { interval = ms; }
        void SetEnabled(bool on) override {
            // Only the change from off to on is an arming. Enabling a running timer neither
            // restarts its interval nor posts the hook again.
            if (on && !enabled) owner->Armed();
            enabled = on;
        }
    };

    Group kbType, osPlatform;
    Button write, read;
    TextField textMsg;
    List results;
    Clock tmrDelay;
    frmMain* form = nullptr;
    HeadlessClock mode = HeadlessClock::Virtual;
    Steady::time_point start = Steady::now();
    std::int64_t now = 0;  // virtual
    std::vector<Tick> ticks;
    std::deque<std::function<void()>> pending;
    std::function<void(int)> armHook;
    int arms = 0;
    std::vector<MessageBoxRecord> boxes;
    bool shown = false;

    std::int64_t Now() const {
        if (mode == HeadlessClock::Virtual) return now;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
    }

    // Returns when the armed timer is due: at once on the virtual clock; on the real one after
    // sleeping, never before the interval has passed (a sleep may end early on some systems).
    void WaitForTick() {
        if (mode == HeadlessClock::Virtual) {
            // An arming at 100 with an interval of 50 moves the clock to 150. The maximum keeps
            // the clock from running backwards when it has already passed that time.
            now = std::max(now, tmrDelay.armedAt + tmrDelay.interval);
            return;
        }
        WaitRealTimeUntil(tmrDelay.armedAtReal + std::chrono::milliseconds(tmrDelay.interval));
    }

    void Armed() {
        tmrDelay.armedAt = Now();
        // Kept beside the millisecond value because the sleep needs the unrounded time: counting
        // from a truncated start could end the wait up to a millisecond early.
        tmrDelay.armedAtReal = Steady::now();
        if (!armHook) return;
        const int count = ++arms;
        // The event owns a copy of the hook and its count, so replacing the hook later does not
        // change an event that is already posted.
        auto hook = armHook;
        pending.emplace_back([hook, count] { hook(count); });
    }

    void Show() override { shown = true; }
    void ShowMessageBox(const std::string& title, const std::string& text) override {
        boxes.push_back({title, text, {"OK"}, "none"});
    }
    void DoEvents() override {
        if (!pending.empty()) {
            // Everything posted so far runs; what those events post waits for the next turn.
            auto batch = std::move(pending);
            // A moved-from deque has unspecified contents, so it is emptied before the events run
            // and perhaps post new ones.
            pending.clear();
            for (auto& event : batch) event();
            return;
        }
        // A tick is left for a turn with nothing posted, so a hook that closes the window turns
        // the timer off before its tick can come.
        if (tmrDelay.enabled) {
            WaitForTick();
            ticks.push_back({tmrDelay.armedAt, Now()});
            form->tmrDelay_Timer();
            return;
        }
        // Nothing could ever arrive: a real toolkit would wait for the user here.
        std::fputs("headless toolkit: a wait with no timer armed and nothing pending\n", stderr);
    }
};

HeadlessSession::HeadlessSession(SystemLookup lookup, HeadlessClock clock) : controls_(std::make_unique<Controls>()) {
    Controls& c = *controls_;
    c.mode = clock;
    c.tmrDelay.owner = &c;
    c.kbType.count = kModelCount;
    c.osPlatform.count = kHostOsCount;
    // Each option button that the layout marks as initially selected sets its group's value; a
    // group with no such button stays at -1.
    for (std::size_t place = 0; place < layout::kControls.size(); ++place) {
        const auto& control = layout::kControls[place];
        if (control.kind != layout::ControlKind::OptionButton || !control.initiallySelected) continue;
        (layout::GroupAt(place) == layout::ControlId::OptionKBType ? c.kbType : c.osPlatform).value = control.index;
    }
    form_ = std::make_unique<frmMain>(
        FormControls{c.kbType, c.osPlatform, c.write, c.read, c.textMsg, c.results, c.tmrDelay, c}, lookup);
    c.form = form_.get();
}

// Defined here, where Controls is a complete type, as the unique_ptr needs to delete it. form_
// goes before controls_, the reverse of their declaration, so the form does not outlive the
// controls it works on.
HeadlessSession::~HeadlessSession() = default;

void HeadlessSession::Load() { form_->Form_Load(); }

// Runs the whole command, its settle delays included, before it returns. A hook's click during a
// delay is dropped, since the command has disabled both buttons.
void HeadlessSession::ClickWrite() {
    if (controls_->write.enabled && !form_->Unloaded()) form_->Cmd_WriteConfiguration_Click();
}

void HeadlessSession::ClickRead() {
    if (controls_->read.enabled && !form_->Unloaded()) form_->Cmd_ReadConfiguration_Click();
}

void HeadlessSession::SelectOption(OptionGroupName group, int index) {
    (group == OptionGroupName::OptionKBType ? controls_->kbType : controls_->osPlatform).Select(index);
}

void HeadlessSession::Close() { form_->Form_Unload(); }

// The count restarts, so the first arming after this call reports 1.
void HeadlessSession::OnTimerArmed(std::function<void(int)> hook) {
    controls_->armHook = std::move(hook);
    controls_->arms = 0;
}

std::vector<MessageBoxRecord> HeadlessSession::MessageBoxes() const { return controls_->boxes; }
std::vector<std::string> HeadlessSession::LogLines() const { return controls_->results.items; }
int HeadlessSession::SelectedLogIndex() const { return controls_->results.index; }
std::string HeadlessSession::TextMsg() const { return controls_->textMsg.text; }

int HeadlessSession::Selection(OptionGroupName group) const {
    return (group == OptionGroupName::OptionKBType ? controls_->kbType : controls_->osPlatform).value;
}

const frmMain& HeadlessSession::Form() const { return *form_; }
std::int64_t HeadlessSession::Now() const { return controls_->Now(); }
const std::vector<HeadlessSession::Tick>& HeadlessSession::Ticks() const { return controls_->ticks; }
bool HeadlessSession::ButtonsEnabled() const { return controls_->write.enabled && controls_->read.enabled; }

}  // namespace tessarin
