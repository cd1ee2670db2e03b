// Window texts for the native window, and its names for the code page conversions.
#include "app/win32/win32_text.h"

#include <algorithm>

#include "text/unicode_text.h"

namespace tessarin::win32 {

std::wstring Widen(std::string_view text) { return WideFromAnsi(text); }

std::string Narrow(std::wstring_view wide) { return AnsiFromWide(wide); }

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
