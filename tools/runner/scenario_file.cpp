// Reading a scenario file and printing a run, as both runner programs do.
#include "scenario_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "app/unicode_arguments.h"

namespace tessarin {
namespace {

// The file's text, read in pieces and counted as it comes, so that a device or a pipe that
// never ends is refused too. None when it cannot be had, with the reason where there is one.
std::optional<std::string> ReadLimited(const std::string& file, std::string& problem) {
    std::error_code error;
    if (std::filesystem::is_directory(PathFromUtf8(file), error)) {
        problem = "is a directory";
        return std::nullopt;
    }
    errno = 0;
    std::ifstream in(PathFromUtf8(file), std::ios::binary);
    if (!in) {
        if (errno != 0) problem = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    std::vector<char> piece(64 * 1024);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        text.append(piece.data(), static_cast<std::size_t>(in.gcount()));
        if (text.size() > kLargestScenarioFile) {
            problem = "larger than 16 MiB, which no scenario comes near";
            return std::nullopt;
        }
    }
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<Scenario> LoadScenarioFile(const std::string& file, std::string_view program) {
    std::string problem;
    const auto text = ReadLimited(file, problem);
    if (!text) {
        std::cerr << program << ": cannot read " << file << (problem.empty() ? "" : ": " + problem) << "\n";
        return std::nullopt;
    }
    try {
        return ParseScenario(*text, file);
    } catch (const ScenarioError& error) {
        std::cerr << error.what() << "\n";
    } catch (const std::exception& error) {
        // Out of memory, or a refusal that the checks before the parse did not foresee.
        std::cerr << program << ": cannot read " << file << ": " << error.what() << "\n";
    }
    return std::nullopt;
}

int RunExitStatus(const RunResult& result, BoxStatus boxes) {
    if (!result.error.empty()) return kBadInput;
    if (boxes == BoxStatus::Failure && !result.transcript.messageBoxes.empty()) return kErrorBoxShown;
    return 0;
}

int FinishRun(const RunResult& result, BoxStatus boxes) {
    if (!result.error.empty()) {
        std::cerr << result.error << "\n";
        return kBadInput;
    }
    for (const std::string& note : result.notes) std::cerr << note << "\n";
    std::cout << TranscriptJson(result.transcript) << std::flush;
    return RunExitStatus(result, boxes);
}

}  // namespace tessarin
