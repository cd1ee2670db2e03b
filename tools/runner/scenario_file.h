// The two ends of a runner program that tessarin-sim and tessarin-script share: reading the
// scenario file, and printing the run's notes and transcript.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "scenario.h"
#include "scenario_runner.h"

namespace tessarin {

// The exit code of a bad file or bad arguments.
inline constexpr int kBadInput = 2;
// The exit code of a run that showed an error message box, where the program counts it.
inline constexpr int kErrorBoxShown = 1;

// No scenario comes near it; a larger file is refused before parsing, as is anything but a
// regular file.
inline constexpr std::size_t kLargestScenarioFile = 16 * 1024 * 1024;

// The parsed file; or none, after one line on stderr naming the problem.
std::optional<Scenario> LoadScenarioFile(const std::string& file, std::string_view program);

// Whether an error box makes the run a failure: for tessarin-script, which runs on a real
// keyboard, it does; tessarin-sim's scenarios show boxes on purpose.
enum class BoxStatus { Ignored, Failure };

// 0, kErrorBoxShown or kBadInput.
int RunExitStatus(const RunResult& result, BoxStatus boxes);

// Prints the notes on stderr and the transcript on stdout; the program's exit code.
int FinishRun(const RunResult& result, BoxStatus boxes);

}  // namespace tessarin
