// The headless toolkit: controls held in memory, a clock for tmrDelay, and message boxes
// answered at once. Fast tests and the scenario runners drive frmMain through it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "app/form_session.h"

namespace tessarin {

// Virtual: a wait jumps to its tick at once (tests, simulated runs). RealTime: a wait sleeps
// on the monotonic clock until its interval has passed, as a real keyboard needs.
enum class HeadlessClock { Virtual, RealTime };

class HeadlessSession final : public FormSession {
public:
    explicit HeadlessSession(SystemLookup lookup, HeadlessClock clock = HeadlessClock::Virtual);
    ~HeadlessSession() override;

    void Load() override;
    void ClickWrite() override;
    void ClickRead() override;
    void SelectOption(OptionGroupName group, int index) override;
    void Close() override;
    void OnTimerArmed(std::function<void(int armCount)> hook) override;
    std::vector<MessageBoxRecord> MessageBoxes() const override;

    std::vector<std::string> LogLines() const override;
    int SelectedLogIndex() const override;
    std::string TextMsg() const override;
    int Selection(OptionGroupName group) const override;
    const frmMain& Form() const override;

    // The session's time in milliseconds (virtual, or elapsed since it was made), and the
    // ticks of tmrDelay with the time of their arming.
    struct Tick {
        std::int64_t armedAt;
        std::int64_t firedAt;
    };
    std::int64_t Now() const;
    const std::vector<Tick>& Ticks() const;
    bool ButtonsEnabled() const;

    struct Controls;

private:
    std::unique_ptr<Controls> controls_;
    std::unique_ptr<frmMain> form_;
};

}  // namespace tessarin
