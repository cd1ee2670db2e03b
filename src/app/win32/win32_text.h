// Text between the log's system code page and the UTF-16 of the native controls, and the text
// of a window read whole. The log's lines reach the list and Text_Msg only through Widen, so no
// ANSI message path (with its length limits) ever carries them.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace tessarin::win32 {

// The system code page (as the ANSI functions gave the text) to UTF-16 and back; empty when
// the system cannot convert it.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view wide);

std::wstring WideWindowText(HWND hwnd);
// Through the ANSI path: captions and the message boxes' texts, which the program wrote so.
std::string WindowText(HWND hwnd);
std::string ClassName(HWND hwnd);

}  // namespace tessarin::win32
