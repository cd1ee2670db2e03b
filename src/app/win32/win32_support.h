// Small helpers every file of the native window uses: the one way it reports a platform failure,
// window style bits, and functions of newer Windows versions looked up at run time.
#pragma once

#include <cstdint>

#include <windows.h>

namespace tessarin::win32 {

// A line on stderr and in the debugger's output; the window goes on without what failed.
void Complain(const char* what);

bool HasStyle(HWND hwnd, LONG_PTR bits);
void SetStyleBits(HWND hwnd, LONG_PTR bits, bool on);

// Microseconds of a steady clock.
std::int64_t NowMicroseconds();

// Looked up so that the program still starts on the older versions that lack it; null there.
template <class Function>
Function SystemFunction(const char* module, const char* name) {
    HMODULE loaded = GetModuleHandleA(module);
    FARPROC address = loaded ? GetProcAddress(loaded, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}
template <class Function>
Function User32Function(const char* name) {
    return SystemFunction<Function>("user32.dll", name);
}

}  // namespace tessarin::win32
