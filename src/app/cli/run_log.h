// tessarinctl's --log: a header when the run starts, each block of the diagnostic log when
// the step that made it is over, and a footer with the exit status, each one write, so that a
// signal, a crash of the machine or another run on the same file loses or mixes no block.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "log/log_file.h"

namespace tessarin::cli {

class RunLog {
public:
    // Opens `path` safely (see log/log_file.h) and writes the header; none, with the reason,
    // when the file is refused.
    static std::optional<RunLog> Start(const std::string& path, const std::string& program,
                                       const std::vector<std::string>& args, std::string& why);

    // Appends lines as one block. After a write failed, nothing more is written: a block that
    // goes missing in the middle would make the rest misleading.
    void Append(const std::vector<std::string>& lines);
    void Finish(int status);
    // Why a write failed, the first time one did.
    const std::optional<std::string>& Failure() const { return failure_; }

private:
    RunLog(log::LogFile file, std::string program) : file_(std::move(file)), program_(std::move(program)) {}
    void Write(const std::string& block);

    log::LogFile file_;
    std::string program_;
    std::optional<std::string> failure_;
};

}  // namespace tessarin::cli
