/*
 * Converts text between UTF-8 and UTF-16 on Windows, so that arguments come from the wide command
 * line and names go back as wide paths; elsewhere the bytes are copied as they are.
 */
#include "app/unicode_arguments.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#endif

namespace tessarin {

#ifdef _WIN32
std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    // The first call only measures. The explicit length means no terminator is counted, and a size
    // of 0, a failure, gives an empty string.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                            nullptr);
    return narrow;
}
#endif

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

std::filesystem::path PathFromUtf8(std::string_view name) {
#ifdef _WIN32
    return std::filesystem::path(WideFromUtf8(name));
#else
    return std::filesystem::path(std::string(name));
#endif
}

}  // namespace tessarin
