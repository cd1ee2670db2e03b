// tessarin-script FILE: a scenario's actions on this machine's real HID interfaces, through the
// headless window, with the same transcript as tessarin-sim. The scenario's bus is ignored.
// Its settle delays are waited in real time, as the keyboard needs.
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line/argument_reader.h"
#include "app/headless/headless_session.h"
#include "app/unicode_arguments.h"
#include "device/device_operations.h"
#include "device/target_identity.h"
#include "scenario_file.h"

namespace {

enum { kHelp, kVersion };
constexpr tessarin::command_line::Option kOptions[] = {
    {"--help", "-h", "", "", 0},
    {"--version", "-V", "", "", 0},
};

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
                  << "  failed), 2 a bad file or bad arguments\n";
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
    HeadlessSession session(ApiSystemLookup(), HeadlessClock::RealTime);
    return FinishRun(RunScenario(*scenario, session, nullptr), BoxStatus::Failure);
}
