// The toolkit surface of frmMain on Qt widgets: option groups, command buttons, Text_Msg,
// lstResults and tmrDelay. Each class only translates; the window's logic stays in frmMain.
#pragma once

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/qt/log_list_view.h"
#include "app/toolkit.h"

namespace tessarin {

// The radio buttons of one frame, addressed by their index in the group. Tab enters the group
// at its selected button (the first when none is), however the selection changed.
class QtOptionGroup final : public OptionGroup {
public:
    explicit QtOptionGroup(QButtonGroup& group);
    ~QtOptionGroup() override;
    int Value() const override;
    void Select(int index) override;

private:
    void KeepTabStop();

    QButtonGroup& group_;
    QMetaObject::Connection toggled_;
};

// A button that had the focus when a command disabled it gets it back with the command's end,
// unless the user has put the focus elsewhere meanwhile.
class QtCommandButton final : public CommandButton {
public:
    explicit QtCommandButton(QPushButton& button) : button_(button) {}
    void SetEnabled(bool enabled) override;

private:
    QPushButton& button_;
    bool hadFocus_ = false;
    QPointer<QWidget> focusMovedTo_;
};

class QtTextBox final : public TextBox {
public:
    explicit QtTextBox(QPlainTextEdit& edit) : edit_(edit) {}
    std::string Text() const override;
    void SetText(const std::string& text) override;

private:
    QPlainTextEdit& edit_;
};

// The selected index is kept at once, so it reads back at once; the view follows once per
// turn of the event loop, however many lines a search appends and selects meanwhile.
class QtListBox final : public ListBox {
public:
    QtListBox(LogListModel& model, LogListView& view) : model_(model), view_(view) {}
    void AddItem(std::string_view line) override { model_.Append(line); }
    int ListCount() const override { return model_.Count(); }
    void SetListIndex(int index) override;
    int ListIndex() const override;

private:
    void ApplyToView();

    LogListModel& model_;
    LogListView& view_;
    int requested_ = -1;
    bool pending_ = false;
};

// A precise timer that never ticks before its interval has passed since it was enabled (or
// since its last tick), and ticks well under a millisecond after that: a tick that Qt delivers
// early is put off for the remainder, whose last millisecond is slept through.
class QtDelayTimer final : public Timer {
public:
    explicit QtDelayTimer(std::function<void()> onTick);
    ~QtDelayTimer() override;
    QtDelayTimer(const QtDelayTimer&) = delete;
    QtDelayTimer& operator=(const QtDelayTimer&) = delete;
    void SetInterval(int milliseconds) override;
    void SetEnabled(bool enabled) override;
    bool Enabled() const { return enabled_; }
    // Runs each time the timer goes from disabled to enabled.
    void SetArmedHook(std::function<void()> hook) { armedHook_ = std::move(hook); }

private:
    void StartPeriod();
    void ArmForRest();
    qint64 RestNs() const;  // of the running period; negative once it has passed
    void OnTimeout();

    // Linux: a timer descriptor armed at the period's end wakes the event loop once, on time
    // (its expiry has no slack, unlike a poll's timeout). Elsewhere, or without one, a QTimer
    // and a final sleep.
    bool ArmDeadline(qint64 restNs);
    void DisarmDeadline();
    int deadlineFd_ = -1;
    std::unique_ptr<QSocketNotifier> deadlineNotifier_;

    QTimer timer_;
    QElapsedTimer period_;
    std::function<void()> onTick_;
    std::function<void()> armedHook_;
    int interval_ = 0;
    bool enabled_ = false;
};

}  // namespace tessarin
