/*
 * Frames a run's log blocks with a header and a footer that carry the same process ID, so that
 * runs sharing a file can be matched up. Header, blocks and footer all pass through Write, which
 * keeps the first failure; callers learn of it from Failure(), not from a return value.
 */
#include "app/cli/run_log.h"

#include <chrono>

#include "device/target_identity.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessarin::cli {
namespace {

long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

}  // namespace

std::optional<RunLog> RunLog::Start(const std::string& path, const std::string& program,
                                    const std::vector<std::string>& args, std::string& why) {
    std::optional<log::LogFile> file = log::LogFile::Open(path, why);
    if (!file) return std::nullopt;
    RunLog run(std::move(*file), program);
    // A header that fails to write still yields a log, with Failure() set.
    run.Write(log::RunHeaderLine(std::chrono::system_clock::now(), program, ProgramVersion(), args, ProcessId()) +
              "\n");
    return run;
}

void RunLog::Append(const std::vector<std::string>& lines) {
    std::string block;
    for (const std::string& line : lines) block.append(line).append("\n");
    Write(block);
}

void RunLog::Finish(int status) {
    Write(log::RunFooterLine(std::chrono::system_clock::now(), program_, ProcessId(), status) + "\n");
}

void RunLog::Write(const std::string& block) {
    // An empty block, as Append makes from no lines, does not touch the file.
    if (failure_ || block.empty()) return;
    std::string why;
    if (!file_.Append(block, why)) failure_ = why;
}

}  // namespace tessarin::cli
