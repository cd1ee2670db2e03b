// tessarinctl: configures the keyboards from a command line, with an exit status that tells a
// deployment tool what happened. The entry points give it a platform binding.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "log/api_result_log.h"

namespace tessarin::cli {

enum ExitStatus : int {
    kSuccess = 0,
    kKeyboardFailed = 1,
    kUsage = 2,
    kNoKeyboard = 3,
    kNotAccessible = 4,
    kSeveralKeyboards = 5,
};

// `args` without the program name; what a person reads goes to `out`, messages to `err`.
int RunTessarinctl(const std::vector<std::string>& args, SystemLookup lookup, std::ostream& out, std::ostream& err);

}  // namespace tessarin::cli
