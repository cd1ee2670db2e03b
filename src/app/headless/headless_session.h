// The headless toolkit: controls held in memory, a virtual clock for tmrDelay, and message
// boxes answered at once. Fast tests and the scenario runner drive frmMain through it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "app/form_session.h"

namespace tessarin {

class HeadlessSession final : public FormSession {
public:
    explicit HeadlessSession(SystemLookup lookup);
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

    // Virtual time, in milliseconds, and the ticks of tmrDelay with the time of their arming.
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
