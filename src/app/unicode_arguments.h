// Arguments and file names as Unicode on every platform. Windows hands main() its arguments in
// the ANSI code page, where a name outside it becomes "??"; these take them from the wide
// command line as UTF-8, and turn UTF-8 names back into the wide names that the file calls
// take. Elsewhere arguments and names are bytes, passed through untouched.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

// The program's arguments after its own name, in UTF-8. On Windows from GetCommandLineW
// (argv is ignored unless the wide command line cannot be had); elsewhere argv itself.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The path that a UTF-8 name stands for, for the streams and std::filesystem, which open
// it with the wide calls on Windows.
std::filesystem::path PathFromUtf8(std::string_view name);

#ifdef _WIN32
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
#endif

}  // namespace tessarin
