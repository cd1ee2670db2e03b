// The bench window in Qt, offscreen, on the simulated bus: worked from the keyboard alone, and
// sixteen tiles on a 1280 x 1024 screen at 100 % and (in a second run) at 150 %.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/bench/qt/bench_window.h"
#include "device/device_operations.h"
#include "device/sim/sim_devices.h"

namespace tessarin::bench {
namespace {

sim::InterfaceSpec Unit(int n, bool failing = false) {
    sim::InterfaceSpec keyboard = sim::ConfigurableKeyboard(0x45);
    keyboard.path = "hid#kbd-" + std::to_string(n);
    keyboard.serial = "SN-000123" + std::to_string(40 + n);
    keyboard.port = "1-1." + std::to_string(n);
    if (failing) keyboard.fail["HidD_GetFeature"] = {31, std::nullopt};
    return keyboard;
}

class Folder {
public:
    Folder() {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("tessarin-bench-qt." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "." + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~Folder() { std::filesystem::remove_all(dir_); }
    QString Path() const { return QString::fromStdString(dir_.string()); }

private:
    std::filesystem::path dir_;
};

bool AllSettled(const QtBenchWindow& window, std::size_t tiles) {
    if (window.Board().Tiles().size() != tiles) return false;
    for (const Tile& tile : window.Board().Tiles())
        if (!Settled(tile.state)) return false;
    return true;
}

TEST(QtBenchWindow, StartStopAndTheFailedListWorkFromTheKeyboardAlone) {
    sim::BusSpec bus;
    bus.interfaces = {Unit(1), Unit(2, true)};
    sim::Bus::Current().Reset(std::move(bus));
    const Folder folder;
    QtBenchWindow window(ApiSystemLookup(), folder.Path());
    EXPECT_TRUE(window.RecordEdit()->text().startsWith(folder.Path() + "/tessarin-bench-"));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Start has the focus first; after Start, Stop has it, and after the end Start again.
    ASSERT_EQ(QApplication::focusWidget(), window.StartButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(window.Running());
    EXPECT_FALSE(window.StartButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(AllSettled(window, 2), 20000);
    EXPECT_EQ(window.Board().Tiles()[0].state, UnitState::Ok);
    EXPECT_EQ(window.Board().Tiles()[1].state, UnitState::Fail);
    // What the tile says in words, beside its colour.
    ASSERT_EQ(window.TileWidgets().size(), 2u);
    EXPECT_EQ(window.TileWidgets()[1]->Labels()[1]->text(), "FAIL");
    EXPECT_EQ(window.TileWidgets()[1]->Labels()[2]->text(), "SN-00012342");

    ASSERT_EQ(QApplication::focusWidget(), window.StopButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 20000);
    EXPECT_TRUE(window.StartButton()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), window.StartButton());

    // Tab on to the copy button, then Space.
    QGuiApplication::clipboard()->clear();
    for (int i = 0; i < 20 && QApplication::focusWidget() != window.CopyButton(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), window.CopyButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "SN-00012342\n");
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
}

// A platform that cannot list its HID interfaces ends the run at once, as watch does, and the
// window says so in watch's words.
TEST(QtBenchWindow, AListingThatFailsIsShownAndEndsTheRun) {
    sim::BusSpec bus;
    bus.interfaces = {Unit(1)};
    bus.fail["SetupDiGetClassDevsA"] = {13, std::nullopt};
    sim::Bus::Current().Reset(std::move(bus));
    const Folder folder;
    QtBenchWindow window(ApiSystemLookup(), folder.Path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.StartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 20000);
    EXPECT_EQ(window.MessageLabel()->text(),
              "the HID interfaces could not be listed: SetupDiGetClassDevsA failed: The data is invalid.");
    EXPECT_TRUE(window.MessageLabel()->isVisibleTo(&window));
    EXPECT_TRUE(window.StartButton()->isEnabled());
    EXPECT_TRUE(window.Board().Tiles().empty());
}

// Closed while a silent keyboard's transfer is in progress, the window stays with its events
// handled and says why; it goes once the run has ended, the keyboard let go of.
TEST(QtBenchWindow, ClosingWhileAKeyboardIsInProgressFinishesItFirst) {
    sim::BusSpec bus;
    sim::InterfaceSpec silent = Unit(1);
    silent.keyboard->silentFor = std::chrono::milliseconds(1500);
    bus.interfaces = {silent};
    sim::Bus::Current().Reset(std::move(bus));
    const Folder folder;
    QtBenchWindow window(ApiSystemLookup(), folder.Path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.StartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        window.Board().Tiles().size() == 1 && window.Board().Tiles()[0].state == UnitState::Reading, 20000);

    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.Running());
    EXPECT_TRUE(window.MessageLabel()->isVisibleTo(&window));
    EXPECT_TRUE(window.MessageLabel()->text().startsWith("Finishing the keyboards in progress"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
    EXPECT_FALSE(window.Running());
    EXPECT_TRUE(Settled(window.Board().Tiles()[0].state));
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
}

// Sixteen places at once, a failure and an unplug among them: every tile shows whole, with
// no scrolling, in a window that fits the screen. With TESSARIN_BENCH_SCREENSHOT set, the box
// in progress is saved there as a picture, showing a user's record file.
TEST(QtBenchWindow, SixteenTilesFitTheScreen) {
    sim::BusSpec bus;
    for (int n = 1; n <= 16; ++n) {
        sim::InterfaceSpec unit = Unit(n, n == 5 || n == 11);
        if (n > 12) unit.arrivesAfter = std::chrono::milliseconds(600);
        bus.interfaces.push_back(std::move(unit));
    }
    sim::Bus::Current().Reset(std::move(bus));
    const Folder folder;
    QtBenchWindow window(ApiSystemLookup(), folder.Path());
    const QRect area = window.screen()->availableGeometry();
    // In pixels, whatever the scale; a logical size of 1.5 times is rounded.
    const double scale = window.screen()->devicePixelRatio() * window.screen()->logicalDotsPerInch() / 96;
    ASSERT_NEAR(window.screen()->size().width() * scale, 1280, 1.5);
    ASSERT_NEAR(window.screen()->size().height() * scale, 1024, 1.5);
    window.resize(area.size());
    window.move(area.topLeft());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_LE(window.minimumSizeHint().width(), area.width());
    EXPECT_LE(window.minimumSizeHint().height(), area.height());

    window.StartButton()->click();
    // The 8th is unplugged once it has its tile: unplugged at a time of the bus's clock, it could
    // go before a loaded machine's window first lists the bus, and never get one.
    const auto eighthHasItsTile = [&] {
        const std::vector<Tile>& tiles = window.Board().Tiles();
        return std::any_of(tiles.begin(), tiles.end(), [](const Tile& tile) { return tile.serial == "SN-00012348"; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(eighthHasItsTile(), 20000);
    sim::Bus::Current().Unplug(7);
    QTRY_VERIFY_WITH_TIMEOUT(window.Board().Tiles().size() == 16, 20000);
    if (const QByteArray picture = qgetenv("TESSARIN_BENCH_SCREENSHOT"); !picture.isEmpty()) {
        QTest::qWait(150);
        // The day's record where a user's would be, not the test's folder.
        window.RecordEdit()->setText(QStringLiteral("/home/operator/Documents/") +
                                     QString::fromStdString(DefaultRecordName(std::chrono::system_clock::now())));
        window.grab().save(QString::fromLocal8Bit(picture));
    }
    QTRY_VERIFY_WITH_TIMEOUT(AllSettled(window, 16), 20000);
    QApplication::processEvents();

    const QRect viewport = window.TileArea()->viewport()->rect();
    ASSERT_EQ(window.TileWidgets().size(), 16u);
    for (QtTile* tile : window.TileWidgets()) {
        const QRect shown(tile->mapTo(window.TileArea()->viewport(), QPoint(0, 0)), tile->size());
        EXPECT_TRUE(viewport.contains(shown))
            << "a tile out of view: " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
            << " in " << viewport.width() << "x" << viewport.height();
        for (QLabel* label : tile->Labels()) {
            if (label->isHidden()) continue;
            // A wrapped label needs the height of its lines at the width it was given.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << label->text().toStdString();
        }
    }
    // The configuration before and after and a FAIL's reason and remedy, whole, not cut.
    for (std::size_t i = 0; i < 16; ++i) {
        const Tile& tile = window.Board().Tiles()[i];
        const std::vector<QLabel*> labels = window.TileWidgets()[i]->Labels();
        if (tile.state == UnitState::Ok) {
            EXPECT_EQ(labels[4]->text().toStdString(), tile.after + ", was " + tile.before);
        }
        EXPECT_EQ(labels[5]->text().toStdString(), tile.reason);
        EXPECT_EQ(labels[6]->text().toStdString(), tile.remedy);
    }
    EXPECT_FALSE(window.Board().Tiles()[4].remedy.empty());
    EXPECT_LE(window.width(), area.width());
    EXPECT_LE(window.height(), area.height());
    window.StopButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 20000);
}

}  // namespace
}  // namespace tessarin::bench

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
