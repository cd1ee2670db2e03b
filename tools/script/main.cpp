// tessarin-script FILE: a scenario's actions on this machine's real HID interfaces, through the
// headless window, with the same transcript as tessarin-sim. The scenario's bus is ignored.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/headless/headless_session.h"
#include "device/device_operations.h"
#include "scenario_runner.h"

int main(int argc, char** argv) {
    using namespace tessarin;
    constexpr int kBadInput = 2;
    const std::string usage = "usage: tessarin-script SCENARIO.json";
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::cout << usage << "\n";
        return 0;
    }
    if (argc != 2 || first.rfind("-", 0) == 0) {
        const std::string problem = argc < 2 ? std::string("no scenario given")
                                             : "unexpected argument \"" + std::string(first.rfind("-", 0) == 0 ? argv[1] : argv[2]) + "\"";
        std::cerr << "tessarin-script: " << problem << "; " << usage << "\n";
        return kBadInput;
    }
    const std::string file = argv[1];
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "tessarin-script: cannot read " << file << "\n";
        return kBadInput;
    }
    std::stringstream text;
    text << in.rdbuf();
    Scenario scenario;
    try {
        scenario = ParseScenario(text.str(), file);
    } catch (const ScenarioError& error) {
        std::cerr << error.what() << "\n";
        return kBadInput;
    }
    HeadlessSession session(ApiSystemLookup());
    const RunResult result = RunScenario(scenario, session, nullptr);
    if (!result.error.empty()) {
        std::cerr << result.error << "\n";
        return kBadInput;
    }
    for (const std::string& note : result.notes) std::cerr << note << "\n";
    std::cout << TranscriptJson(result.transcript) << std::flush;
    return 0;
}
