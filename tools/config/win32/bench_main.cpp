// tessarin-bench.exe: the bench window on the machine's hid.dll and setupapi.dll.
#include "app/bench/win32/win32_bench_window.h"
#include "device/device_operations.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return tessarin::bench::RunWin32BenchWindow(tessarin::ApiSystemLookup());
}
