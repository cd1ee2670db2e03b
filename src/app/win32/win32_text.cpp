// Code page and UTF-16 conversion, and window texts, for the native window.
#include "app/win32/win32_text.h"

#include <algorithm>
#include <climits>

namespace tessarin::win32 {

// Conversions take two passes, one asking for the length and one filling a buffer of that size.
// Window texts are measured, read with one more unit for the terminator, and cut to what was
// copied. Empty input, a null window or a failed measurement gives an empty string.
std::wstring Widen(std::string_view text) {
    if (text.empty()) return {};
    // The API counts in int, so text beyond INT_MAX is left out. Passing the size also keeps a
    // terminator out of the length.
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(wide.size(), INT_MAX));
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring WideWindowText(HWND hwnd) {
    if (!hwnd) return {};
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
    // The text may have changed since it was measured: 10 measured and 7 copied leaves 7, without
    // the terminator.
    text.resize(static_cast<std::size_t>(std::clamp(copied, 0, length)));
    return text;
}

std::string WindowText(HWND hwnd) {
    if (!hwnd) return {};
    const int length = GetWindowTextLengthA(hwnd);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(hwnd, text.data(), length + 1);
    // The ANSI length can exceed the real one in a multi-byte code page, so the copied count
    // decides.
    text.resize(static_cast<std::size_t>(std::clamp(copied, 0, length)));
    return text;
}

std::string ClassName(HWND hwnd) {
    char name[64] = {};
    // A failure returns 0 and gives an empty name; the buffer holds at most 63 characters.
    const int length = GetClassNameA(hwnd, name, sizeof name);
    return std::string(name, static_cast<std::size_t>(std::max(length, 0)));
}

}  // namespace tessarin::win32
