// tessarin-script FILE: a scenario's actions on this machine's real HID interfaces, through the
// headless window, with the same transcript as tessarin-sim. The scenario's bus is ignored.
// Its settle delays are waited in real time, as the keyboard needs. The keyboard it finds is
// locked for the whole run, as tessarinctl locks it, so that no other run writes it meanwhile.
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line/argument_reader.h"
#include "app/headless/headless_session.h"
#include "app/unicode_arguments.h"
#include "device/device_operations.h"
#include "device/keyboard_lock.h"
#include "device/target_identity.h"
#include "scenario_file.h"

namespace {

enum { kHelp, kVersion };
// clang-format off
constexpr tessarin::command_line::Option kOptions[] = {
    {"--help", "-h", "", "", 0},
    {"--version", "-V", "", "", 0},
};
// clang-format on

// How long a keyboard that another program holds is waited for.
constexpr std::chrono::seconds kLockWait{5};

// A search of its own, kept out of the transcript, finds the keyboard that the window's
// commands will find, and takes its lock. None when no keyboard is attached (the scenario then
// shows that for itself) or the lock is held elsewhere, `why` saying so.
std::optional<tessarin::KeyboardLock> LockTheKeyboard(std::string& path, tessarin::LockFailure& why) {
    using namespace tessarin;
    struct Discarded final : LogList {
        void AddItem(std::string_view) override { ++count; }
        int ListCount() const override { return count; }
        void SetListIndex(int) override {}
        int count = 0;
    } lines;
    ApiResultLog log(lines, ApiSystemLookup());
    ConfigReportBuffer report{};
    DeviceOperations device(report, log);
    const SearchOutcome found = device.FindTheHid();
    if (found.Kept() == nullptr) return std::nullopt;
    path = found.Kept()->DevicePath;
    std::optional<KeyboardLock> lock = LockKeyboard(device.KeyboardHandle(), path, kLockWait, why);
    // Its own descriptor or mutex: the lock outlives this search's handle.
    device.ForgetKeyboard();
    return lock;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessarin;
    const std::string usage = "usage: tessarin-script SCENARIO.json";
    const command_line::ReadArguments read =
        command_line::Read({kOptions, {}, 1, false}, Utf8Arguments(argc, argv));  // as typed, on Windows too
    if (read.error.empty() && read.Has(kHelp)) {
        std::cout << usage << "\n"
                  << "       tessarin-script --version\n"
                  << "  runs the scenario's actions on this machine's keyboard and prints the transcript\n"
                  << "  exit status: 0 the run showed no error box, 1 it showed an error box (a command\n"
                  << "  failed) or the keyboard was in use by another program, 2 a bad file or bad arguments\n";
        return 0;
    }
    if (read.error.empty() && read.Has(kVersion)) {
        std::cout << VersionText("tessarin-script");
        return 0;
    }
    if (!read.error.empty() || read.operands.empty()) {
        const std::string problem = read.error.empty() ? std::string("no scenario given") : read.error;
        std::cerr << "tessarin-script: " << problem << "; " << usage << "\n";
        return kBadInput;
    }
    const auto scenario = LoadScenarioFile(read.operands[0], "tessarin-script");
    if (!scenario) return kBadInput;
    std::string path;
    LockFailure why;
    const std::optional<KeyboardLock> lock = LockTheKeyboard(path, why);
    if (!lock && !path.empty()) {
        std::cerr << "tessarin-script: the keyboard at " << path << ": " << LockFailureText(why)
                  << "; nothing was run\n";
        return kErrorBoxShown;
    }
    HeadlessSession session(ApiSystemLookup(), HeadlessClock::RealTime);
    return FinishRun(RunScenario(*scenario, session, nullptr), BoxStatus::Failure);
}
