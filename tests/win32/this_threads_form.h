// The window of the calling thread's own program: tests run windows on several threads at once.
#pragma once

#include <windows.h>

#include <string>

namespace tessarin::test {

inline BOOL CALLBACK KeepIfForm(HWND window, LPARAM found) {
    char windowClass[32] = {};
    GetClassNameA(window, windowClass, sizeof windowClass);
    if (std::string(windowClass) != "TessarinFrmMain") return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

inline HWND ThisThreadsForm() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &KeepIfForm, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace tessarin::test
