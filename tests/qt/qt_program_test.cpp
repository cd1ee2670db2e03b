// RunQtWindow as the program uses it: the one-line refusal without a display, and a close
// during a settle delay that ends the wait, closes the keyboard once and ends exec().
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/qt/qt_session.h"
#include "device/device_operations.h"
#include "device/sim/sim_devices.h"
#include "device/target_identity.h"

namespace tessarin {
namespace {

bool scriptTheWindow = false;

QWidget* FormWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("frmMain")) return widget;
    return nullptr;
}

// Runs inside RunQtWindow once its QApplication exists: a Write, and a close 30 ms into its
// settle delay, as a user would do them.
void ScriptWindow() {
    if (!scriptTheWindow) return;
    QTimer::singleShot(10'000, [] { QCoreApplication::exit(99); });
    QTimer::singleShot(0, [] {
        QWidget* window = FormWindow();
        if (window == nullptr) return;
        QTimer::singleShot(30, window, [window] { window->close(); });
        if (auto* write = window->findChild<QPushButton*>("Cmd_WriteConfiguration")) write->click();
    });
}
Q_COREAPP_STARTUP_FUNCTION(ScriptWindow)

// Sets or clears environment variables for one test and puts them back after it.
class Environment {
public:
    void Set(const char* name, const char* value) {
        Save(name);
        if (value != nullptr)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value.has_value())
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    void Save(const char* name) {
        saved_.emplace_back(name,
                            qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<QByteArray>>> saved_;
};

int RunWindow() {
    static char name[] = "tessarin-qt";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    return RunQtWindow(argc, argv, ApiSystemLookup());
}

TEST(RunQtWindowTest, WithoutADisplaySaysSoInOneLineAndPointsToTheInstalledPrograms) {
    Environment env;
    env.Set("DISPLAY", nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    env.Set("QT_QPA_PLATFORM", nullptr);
    testing::internal::CaptureStderr();
    const int status = RunWindow();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    // The installed programs that need no display, not the simulator (which is not installed).
    EXPECT_NE(err.find("tessarinctl"), std::string::npos) << err;
    EXPECT_NE(err.find("tessarin-script SCENARIO.json"), std::string::npos) << err;
    EXPECT_EQ(err.find("tessarin-sim"), std::string::npos) << err;
    EXPECT_NE(err.find("looks for the keyboard with " + TargetIdentityText() + ";"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n');
}

TEST(RunQtWindowTest, ADisplayWithoutARunningServerIsRefusedTheSameWay) {
    Environment env;
    env.Set("DISPLAY", ":64999");
    env.Set("WAYLAND_DISPLAY", nullptr);
    env.Set("QT_QPA_PLATFORM", nullptr);
    testing::internal::CaptureStderr();
    const int status = RunWindow();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
}

TEST(RunQtWindowTest, CloseDuringAWaitEndsTheProgramAndClosesTheKeyboardOnce) {
    sim::Bus::Current().Reset(sim::BusWith(0, true, 0x00));

    Environment env;
    env.Set("QT_QPA_PLATFORM", "offscreen");
    scriptTheWindow = true;
    const int status = RunWindow();
    scriptTheWindow = false;

    EXPECT_EQ(status, 0) << "99: the window never closed";
    const sim::Bus& bus = sim::Bus::Current();
    int closes = 0;
    for (const sim::CallRecord& call : bus.Calls()) closes += call.function == "CloseHandle";
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(bus.FeatureReports().size(), 1u);
    EXPECT_EQ(bus.OpenHandles(), 0);
    EXPECT_TRUE(bus.Violations().empty());
    ASSERT_EQ(bus.Keyboards().size(), 1u);
    EXPECT_EQ(bus.Keyboards()[0].config, 0x68) << "the Write's request reached the keyboard";
}

}  // namespace
}  // namespace tessarin
