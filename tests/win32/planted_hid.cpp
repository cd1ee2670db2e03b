// A hid.dll such as someone could leave beside a program on a USB stick: when any process loads
// it, it leaves a marker file beside itself. It exports the HID functions the programs use, so
// that a program importing hid.dll the ordinary way would start on it (and so show the fault)
// rather than fail to start for a missing entry point.
#include <windows.h>

namespace {

void LeaveMarker(HINSTANCE self) {
    wchar_t path[MAX_PATH + 32];
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    DWORD slash = n;
    while (slash > 0 && path[slash - 1] != L'\\') --slash;
    lstrcpyW(path + slash, L"planted-hid-ran");
    const HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) LeaveMarker(self);
    return TRUE;
}

// Every call fails, as if no HID interface answered.
__declspec(dllexport) void WINAPI HidD_GetHidGuid(GUID* guid) {
    if (guid) ZeroMemory(guid, sizeof *guid);
}
__declspec(dllexport) BOOLEAN WINAPI HidD_GetAttributes(HANDLE, void*) { return FALSE; }
__declspec(dllexport) BOOLEAN WINAPI HidD_GetPreparsedData(HANDLE, void**) { return FALSE; }
__declspec(dllexport) LONG WINAPI HidP_GetCaps(void*, void*) { return static_cast<LONG>(0xC0110001u); }
__declspec(dllexport) BOOLEAN WINAPI HidD_FreePreparsedData(void*) { return FALSE; }
__declspec(dllexport) BOOLEAN WINAPI HidD_SetFeature(HANDLE, void*, ULONG) { return FALSE; }
__declspec(dllexport) BOOLEAN WINAPI HidD_GetFeature(HANDLE, void*, ULONG) { return FALSE; }

}  // extern "C"
