// Reading a scenario file and printing a run, as both runner programs do.
#include "scenario_file.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace tessarin {

std::optional<Scenario> LoadScenarioFile(const std::string& file, std::string_view program) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        std::cerr << program << ": cannot read " << file << "\n";
        return std::nullopt;
    }
    try {
        return ParseScenario(text.str(), file);
    } catch (const ScenarioError& error) {
        std::cerr << error.what() << "\n";
        return std::nullopt;
    }
}

int FinishRun(const RunResult& result) {
    if (!result.error.empty()) {
        std::cerr << result.error << "\n";
        return kBadInput;
    }
    for (const std::string& note : result.notes) std::cerr << note << "\n";
    std::cout << TranscriptJson(result.transcript) << std::flush;
    return 0;
}

}  // namespace tessarin
