// tessarin-script FILE: a scenario's actions on this machine's real HID interfaces, through the
// headless window, with the same transcript as tessarin-sim. The scenario's bus is ignored.
// Its settle delays are waited in real time, as the keyboard needs.
#include <iostream>
#include <string>
#include <vector>

#include "app/headless/headless_session.h"
#include "app/unicode_arguments.h"
#include "device/device_operations.h"
#include "device/target_identity.h"
#include "scenario_file.h"

int main(int argc, char** argv) {
    using namespace tessarin;
    const std::string usage = "usage: tessarin-script SCENARIO.json";
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::cout << usage << "\n"
                  << "       tessarin-script --version\n"
                  << "  runs the scenario's actions on this machine's keyboard and prints the transcript\n"
                  << "  exit status: 0 the run showed no error box, 1 it showed an error box (a command\n"
                  << "  failed), 2 a bad file or bad arguments\n";
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::cout << VersionText("tessarin-script");
        return 0;
    }
    if (argc != 2 || first.rfind("-", 0) == 0) {
        const std::string problem = argc < 2 ? std::string("no scenario given")
                                             : "unexpected argument \"" + std::string(first.rfind("-", 0) == 0 ? argv[1] : argv[2]) + "\"";
        std::cerr << "tessarin-script: " << problem << "; " << usage << "\n";
        return kBadInput;
    }
    // The name as typed, also where the ANSI code page has no letters for it (Windows).
    const std::vector<std::string> args = Utf8Arguments(argc, argv);
    const auto scenario = LoadScenarioFile(args.size() == 1 ? args[0] : argv[1], "tessarin-script");
    if (!scenario) return kBadInput;
    HeadlessSession session(ApiSystemLookup(), HeadlessClock::RealTime);
    return FinishRun(RunScenario(*scenario, session, nullptr), BoxStatus::Failure);
}
