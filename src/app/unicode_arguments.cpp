#include "app/unicode_arguments.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#endif

namespace tessarin {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    // shell32 is a KnownDLL: this import is always the system's own.
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
        std::vector<std::string> args;
        // Starts at 1 to leave out the program's name; each argument is copied before the block is
        // freed.
        for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
        LocalFree(wide);
        return args;
    }
#endif
    // With argc 0 or 1 there is nothing after the name, and argv + 1 is not touched.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace tessarin
