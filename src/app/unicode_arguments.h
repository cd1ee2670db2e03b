// Arguments as Unicode on every platform. Windows hands main() its arguments in the ANSI code
// page, where a name outside it becomes "??"; these take them from the wide command line as
// UTF-8. Elsewhere arguments are bytes, passed through untouched. The conversions and paths
// are text/unicode_text.h's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/unicode_text.h"

namespace tessarin {

// The program's arguments after its own name, in UTF-8. On Windows from GetCommandLineW
// (argv is ignored unless the wide command line cannot be had); elsewhere argv itself.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace tessarin
