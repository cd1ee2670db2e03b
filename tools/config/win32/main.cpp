// tessarin-config.exe: frmMain in the native window, on the machine's hid.dll and setupapi.dll.
// "tessarin-config.exe --version" says which keyboard the build looks for, and opens no window.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/win32/win32_session.h"
#include "device/device_operations.h"
#include "device/target_identity.h"

namespace {

// A GUI program has standard output only when its caller gave it one (a pipe, a file, the
// console it was started from); otherwise the text is shown in a message box.
int ShowVersion() {
    const std::string text = tessarin::VersionText("tessarin-config");
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
        out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE &&
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return 0;
    MessageBoxA(nullptr, text.c_str(), "tessarin-config", MB_OK | MB_ICONINFORMATION);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc == 2 && std::strcmp(__argv[1], "--version") == 0) return ShowVersion();
    return tessarin::RunWin32Window(tessarin::ApiSystemLookup());
}
