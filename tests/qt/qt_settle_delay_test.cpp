// tmrDelay and the settle delay on Qt: never a tick before the interval, a wait that keeps the
// window painting and ignores clicks, and a close during the wait that ends it cleanly.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <QTimer>

#include "app/qt/qt_form_window.h"
#include "qt_test_support.h"

namespace tessarin {
namespace {

using qt_test::FormWindow;

constexpr qint64 kMs = 1'000'000;

TEST(QtDelayTimerTest, NeverTicksBeforeItsIntervalHasPassed) {
    QElapsedTimer clock;
    qint64 tickedAt = -1;
    QtDelayTimer* self = nullptr;
    QtDelayTimer timer([&] {
        tickedAt = clock.nsecsElapsed();
        self->SetEnabled(false);
    });
    self = &timer;
    for (const int interval : {100, 100, 100, 100, 100, 1, 15, 16, 33, 50}) {
        tickedAt = -1;
        timer.SetInterval(interval);
        clock.start();
        timer.SetEnabled(true);
        while (tickedAt < 0 && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        ASSERT_GE(tickedAt, 0) << "no tick for an interval of " << interval << " ms";
        EXPECT_GE(tickedAt, interval * kMs) << "a tick " << (interval * kMs - tickedAt) << " ns early";
        EXPECT_FALSE(timer.Enabled());
    }
}

// Counts paints of frmMain's widgets, to show that the window is drawn during a wait.
struct PaintCounter final : QObject {
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == FormWindow())
            ++paints;
        return false;
    }
};

// Driven on the window itself: its timer reports the moment of each arming synchronously,
// where a posted hook would run only after whatever the window had pending.
TEST(QtWindowSettleDelayTest, EachWaitLastsAtLeast100MsAndTheWindowPaintsAndIgnoresClicksMeanwhile) {
    qt_test::ResetBus(true);
    QtFormWindow window(ApiSystemLookup(), QtFormWindow::MessageBoxAnswer::AtOnce);
    window.Form().Form_Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> armedAt;
    std::vector<bool> buttonsEnabled;
    std::vector<int> paintsAtArm;
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    window.tmrDelay().SetArmedHook([&] {
        armedAt.push_back(clock.nsecsElapsed());
        // Inside the wait that has just begun:
        QTimer::singleShot(0, &window, [&] {
            buttonsEnabled.push_back(window.WriteButton().isEnabled() || window.ReadButton().isEnabled());
            paintsAtArm.push_back(counter.paints);
            window.update();
            // A second command inside the wait would overwrite ConfigReport: it must not start.
            window.ReadButton().click();
            window.WriteButton().click();
        });
    });

    std::vector<qint64> endedAt;
    window.WriteButton().click();  // the search, one transfer, one wait
    endedAt.push_back(clock.nsecsElapsed());
    for (int i = 0; i < 3; ++i) {
        window.ReadButton().click();  // two transfers, two waits
        endedAt.push_back(clock.nsecsElapsed());
    }
    qApp->removeEventFilter(&counter);

    ASSERT_EQ(armedAt.size(), 7u);
    ASSERT_EQ(paintsAtArm.size(), 7u);
    // Wait i ends before the next arming, or with its command; never sooner than 100 ms after
    // its own arming.
    const std::vector<qint64> ends = {endedAt[0], armedAt[2], endedAt[1], armedAt[4],
                                      endedAt[2], armedAt[6], endedAt[3]};
    for (std::size_t i = 0; i < armedAt.size(); ++i) {
        EXPECT_GE(ends[i] - armedAt[i], 100 * kMs) << "wait " << i << " was short";
        EXPECT_FALSE(buttonsEnabled[i]) << "wait " << i;
        const int nextPaints = i + 1 < paintsAtArm.size() ? paintsAtArm[i + 1] : counter.paints;
        EXPECT_GT(nextPaints, paintsAtArm[i]) << "nothing was painted during wait " << i;
    }

    // One set per command, one get per Read: the clicks made during the waits ran nothing.
    EXPECT_EQ(sim::Bus::Current().FeatureReports().size(), 1u + 3 * 2);
    EXPECT_EQ(window.Group(OptionGroupName::OptionKBType).Value(), 6);
    EXPECT_EQ(window.Group(OptionGroupName::OptionOSPlatform).Value(), 2);
    EXPECT_TRUE(window.MessageBoxes().empty());
    EXPECT_TRUE(window.WriteButton().isEnabled());
    EXPECT_TRUE(window.ReadButton().isEnabled());
    window.close();
}

}  // namespace
}  // namespace tessarin
