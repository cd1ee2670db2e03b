// The Qt controls behind frmMain's toolkit surface.
#include "app/qt/qt_controls.h"

#include <QAbstractButton>
#include <QItemSelectionModel>

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace tessarin {

QtOptionGroup::QtOptionGroup(QButtonGroup& group) : group_(group) {
    toggled_ = QObject::connect(&group_, &QButtonGroup::idToggled, [this](int, bool) { KeepTabStop(); });
    KeepTabStop();
}

QtOptionGroup::~QtOptionGroup() { QObject::disconnect(toggled_); }

int QtOptionGroup::Value() const { return group_.checkedId(); }

void QtOptionGroup::KeepTabStop() {
    QAbstractButton* stop = group_.checkedButton();
    for (int id = 0; stop == nullptr && id < static_cast<int>(group_.buttons().size()); ++id) stop = group_.button(id);
    for (QAbstractButton* button : group_.buttons())
        button->setFocusPolicy(button == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void QtOptionGroup::Select(int index) {
    if (QAbstractButton* button = group_.button(index); button != nullptr && index >= 0) {
        button->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last button: lift that for the moment.
    QAbstractButton* checked = group_.checkedButton();
    if (checked == nullptr) return;
    group_.setExclusive(false);
    checked->setChecked(false);
    group_.setExclusive(true);
}

void QtCommandButton::SetEnabled(bool enabled) {
    QWidget* window = button_.window();
    if (!enabled) {
        const bool focused = window->focusWidget() == &button_;
        button_.setEnabled(false);
        // Qt has moved the focus on to the next control, or to none.
        if (focused) {
            hadFocus_ = true;
            focusMovedTo_ = window->focusWidget();
        }
        return;
    }
    button_.setEnabled(true);
    if (!hadFocus_) return;
    hadFocus_ = false;
    if (window->focusWidget() == focusMovedTo_.data()) button_.setFocus(Qt::OtherFocusReason);
}

std::string QtTextBox::Text() const { return edit_.toPlainText().toStdString(); }

void QtTextBox::SetText(const std::string& text) {
    edit_.setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtListBox::SetListIndex(int index) {
    requested_ = index >= 0 && index < ListCount() ? index : -1;
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        &view_, [this] { ApplyToView(); }, Qt::QueuedConnection);
}

int QtListBox::ListIndex() const {
    if (pending_) return requested_;
    // The user may have picked another line since.
    const QItemSelectionModel* selection = view_.selectionModel();
    if (selection == nullptr) return -1;
    const QModelIndexList rows = selection->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void QtListBox::ApplyToView() {
    pending_ = false;
    QItemSelectionModel* selection = view_.selectionModel();
    if (selection == nullptr) return;
    if (requested_ < 0 || requested_ >= ListCount()) {
        selection->clear();
        return;
    }
    const QModelIndex index = model_.index(requested_, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view_.scrollTo(index);
}

QtDelayTimer::QtDelayTimer(std::function<void()> onTick) : onTick_(std::move(onTick)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { OnTimeout(); });
#ifdef __linux__
    deadlineFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (deadlineFd_ >= 0) {
        deadlineNotifier_ = std::make_unique<QSocketNotifier>(deadlineFd_, QSocketNotifier::Read);
        QObject::connect(deadlineNotifier_.get(), &QSocketNotifier::activated, [this] {
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t got = read(deadlineFd_, &expirations, sizeof expirations);
            OnTimeout();
        });
    }
#endif
}

QtDelayTimer::~QtDelayTimer() {
    deadlineNotifier_.reset();
#ifdef __linux__
    if (deadlineFd_ >= 0) close(deadlineFd_);
#endif
}

bool QtDelayTimer::ArmDeadline(qint64 restNs) {
#ifdef __linux__
    if (deadlineFd_ < 0) return false;
    // On the clock that QElapsedTimer reads, so that the period ends where RestNs says.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 at = static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + std::max<qint64>(restNs, 1);
    itimerspec expiry{};
    expiry.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
    expiry.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
    return timerfd_settime(deadlineFd_, TFD_TIMER_ABSTIME, &expiry, nullptr) == 0;
#else
    (void)restNs;
    return false;
#endif
}

void QtDelayTimer::DisarmDeadline() {
#ifdef __linux__
    if (deadlineFd_ < 0) return;
    const itimerspec none{};
    timerfd_settime(deadlineFd_, 0, &none, nullptr);
#endif
}

void QtDelayTimer::SetInterval(int milliseconds) {
    interval_ = milliseconds;
    // As with a window timer, a new interval starts the count again.
    if (enabled_) StartPeriod();
}

void QtDelayTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) {
        timer_.stop();
        DisarmDeadline();
        return;
    }
    // The hook first: whatever it notes of the arming comes before the period starts, so a
    // wait it measures is never shorter than the one the timer measured.
    if (armedHook_) armedHook_();
    StartPeriod();
}

void QtDelayTimer::StartPeriod() {
    timer_.stop();
    DisarmDeadline();
    // An interval of 0 holds the timer still, as it does for a window timer.
    if (interval_ <= 0) return;
    period_.start();
    ArmForRest();
}

namespace {
// Qt counts a timer in whole milliseconds and may end it up to one late: the timer is armed to
// wake this much before the period ends, and the rest is slept through, the only time the
// event loop waits without running events.
constexpr qint64 kFinalSleepNs = 1'000'000;
}  // namespace

qint64 QtDelayTimer::RestNs() const { return static_cast<qint64>(interval_) * 1'000'000 - period_.nsecsElapsed(); }

void QtDelayTimer::ArmForRest() {
    if (ArmDeadline(RestNs())) return;
    // Rounded down: between one and two milliseconds before the end, a timer of 0 lets the
    // events run again until the final sleep.
    timer_.start(static_cast<int>(std::max<qint64>(0, RestNs() - kFinalSleepNs) / 1'000'000));
}

void QtDelayTimer::OnTimeout() {
    if (!enabled_) return;
    // The descriptor's expiry is the period's end: nothing is left to sleep through.
    if (deadlineFd_ >= 0 && RestNs() > 0) {
        ArmForRest();
        return;
    }
    if (RestNs() > kFinalSleepNs) {
        ArmForRest();
        return;
    }
    // A sleep that wakes early sleeps again for what is left.
    for (qint64 rest = RestNs(); rest > 0; rest = RestNs()) std::this_thread::sleep_for(std::chrono::nanoseconds(rest));
    // The next period is running before the tick is delivered, so that a handler that
    // disables the timer (frmMain does) has the last word.
    period_.start();
    ArmForRest();
    onTick_();
}

}  // namespace tessarin
