// The two ends of a runner program that tessarin-sim and tessarin-script share: reading the
// scenario file, and printing the run's notes and transcript.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scenario.h"
#include "scenario_runner.h"

namespace tessarin {

// The exit code of a bad file or bad arguments.
inline constexpr int kBadInput = 2;

// The parsed file; or none, after one line on stderr naming the problem.
std::optional<Scenario> LoadScenarioFile(const std::string& file, std::string_view program);

// Prints the notes on stderr and the transcript on stdout; the program's exit code.
int FinishRun(const RunResult& result);

}  // namespace tessarin
