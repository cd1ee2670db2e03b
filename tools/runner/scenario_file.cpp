// Reading a scenario file and printing a run, as both runner programs do.
#include "scenario_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "app/unicode_arguments.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessarin {
namespace {

constexpr const char* kTooLarge = "larger than 16 MiB, which no scenario comes near";

#ifndef _WIN32
// What a file that is not a regular one is, for the refusal.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a pipe, not a regular file";
    if (S_ISCHR(mode)) return "is a character device, not a regular file";
    if (S_ISBLK(mode)) return "is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}
#endif

// The file's text, read in pieces and counted as it comes, so that a file that grows while it
// is read is refused too. Only a regular file is read: a pipe or a device may never end, and a
// FIFO without a writer would hold open() for ever, so the descriptor is opened without
// waiting and checked before anything is read. None when it cannot be had, with the reason
// where there is one.
std::optional<std::string> ReadLimited(const std::string& file, std::string& problem) {
    std::string text;
    std::vector<char> piece(64 * 1024);
#ifdef _WIN32
    std::error_code error;
    const auto status = std::filesystem::status(PathFromUtf8(file), error);
    if (!error && std::filesystem::is_directory(status)) {
        problem = "is a directory";
        return std::nullopt;
    }
    if (!error && !std::filesystem::is_regular_file(status)) {
        problem = "is not a regular file";
        return std::nullopt;
    }
    errno = 0;
    std::ifstream in(PathFromUtf8(file), std::ios::binary);
    if (!in) {
        if (errno != 0) problem = std::strerror(errno);
        return std::nullopt;
    }
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        text.append(piece.data(), static_cast<std::size_t>(in.gcount()));
        if (text.size() > kLargestScenarioFile) {
            problem = kTooLarge;
            return std::nullopt;
        }
    }
    if (in.bad()) return std::nullopt;
#else
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = std::strerror(errno);
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = KindOf(info.st_mode);
        return std::nullopt;
    }
    for (;;) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            problem = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(piece.data(), static_cast<std::size_t>(got));
        if (text.size() > kLargestScenarioFile) {
            problem = kTooLarge;
            return std::nullopt;
        }
    }
#endif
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
