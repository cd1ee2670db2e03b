// The native window's failure line, style bits and clock.
#include "app/win32/win32_support.h"

#include <chrono>
#include <cstdio>

namespace tessarin::win32 {

// Failures are reported without stopping the caller, style bits are read from and written to the
// window itself, and times come from a clock that never runs backwards.
void Complain(const char* what) {
    std::fprintf(stderr, "native window: %s\n", what);
    OutputDebugStringA(what);
}

// All the bits must be set: a style of 0x5 has 0x4 but not 0x6.
bool HasStyle(HWND hwnd, LONG_PTR bits) { return (GetWindowLongPtrA(hwnd, GWL_STYLE) & bits) == bits; }

void SetStyleBits(HWND hwnd, LONG_PTR bits, bool on) {
    const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
    SetWindowLongPtrA(hwnd, GWL_STYLE, on ? style | bits : style & ~bits);
}

std::int64_t NowMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tessarin::win32
