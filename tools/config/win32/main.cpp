// tessarin-config.exe: frmMain in the native window, on the machine's hid.dll and setupapi.dll.
#include "app/win32/win32_session.h"
#include "device/device_operations.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return tessarin::RunWin32Window(tessarin::ApiSystemLookup()); }
