// The Windows programs next to a planted hid.dll (tests/win32/planted_hid.cpp), in a folder of
// their own: they must take hid.dll from the system directory, so the planted one never runs,
// and the system's hid.dll must still answer them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

const wchar_t kMarker[] = L"planted-hid-ran";

bool MarkerLeft() { return GetFileAttributesW(kMarker) != INVALID_FILE_ATTRIBUTES; }

struct Started {
    PROCESS_INFORMATION process{};
    HANDLE output = nullptr;  // the read end of its standard output and error
};

// Starts a program of the working directory, its standard output and error into a pipe.
bool Start(const std::wstring& commandLine, Started& started) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&started.output, &writeEnd, &inherit, 0)) return false;
    SetHandleInformation(started.output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line = commandLine;
    const BOOL ok =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started.process);
    CloseHandle(writeEnd);
    return ok != FALSE;
}

// Waits for its end; its output and exit status.
std::string Finish(Started& started, DWORD& exitCode) {
    std::string out;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(started.output, chunk, sizeof chunk, &got, nullptr) && got > 0) out.append(chunk, got);
    WaitForSingleObject(started.process.hProcess, 60000);
    GetExitCodeProcess(started.process.hProcess, &exitCode);
    CloseHandle(started.process.hProcess);
    CloseHandle(started.process.hThread);
    CloseHandle(started.output);
    return out;
}

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindFrmMain(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (owner == search->processId && std::string(name) == "TessarinFrmMain") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

class PlantedHidDll : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetFileAttributesW(L"hid.dll"), INVALID_FILE_ATTRIBUTES) << "no planted hid.dll here";
        DeleteFileW(kMarker);
    }
    void TearDown() override { DeleteFileW(kMarker); }
};

// Without this the other tests could pass on a planted DLL that never leaves its marker.
TEST_F(PlantedHidDll, LeavesItsMarkerWhenLoaded) {
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetFullPathNameW(L"hid.dll", MAX_PATH, path, nullptr), 0u);
    const HMODULE planted = LoadLibraryW(path);
    ASSERT_NE(planted, nullptr) << "error " << GetLastError();
    EXPECT_TRUE(MarkerLeft());
    FreeLibrary(planted);
}

TEST_F(PlantedHidDll, TessarinctlScansWithTheSystemsHidDll) {
    Started ctl;
    ASSERT_TRUE(Start(L"tessarinctl.exe scan", ctl)) << "error " << GetLastError();
    DWORD status = 0;
    const std::string out = Finish(ctl, status);
    EXPECT_FALSE(MarkerLeft()) << "the planted hid.dll ran";
    EXPECT_EQ(status, 0u) << out;
    EXPECT_EQ(out.find("could not be loaded"), std::string::npos) << out;
    // Wine's own mouse and keyboard: the system's hid.dll read their attributes.
    EXPECT_NE(out.find("vendor 0x845E  product 0x0001"), std::string::npos) << out;
    EXPECT_NE(out.find("vendor 0x845E  product 0x0002"), std::string::npos) << out;
}

TEST_F(PlantedHidDll, TheWindowOpensAndClosesWithoutIt) {
    Started config;
    ASSERT_TRUE(Start(L"tessarin-config.exe", config)) << "error " << GetLastError();
    WindowSearch search{config.process.dwProcessId, nullptr};
    for (int tries = 0; tries < 300 && !search.found; ++tries) {
        if (WaitForSingleObject(config.process.hProcess, 100) == WAIT_OBJECT_0) break;
        EnumWindows(FindFrmMain, reinterpret_cast<LPARAM>(&search));
    }
    EXPECT_NE(search.found, nullptr) << "tessarin-config.exe showed no window";
    if (search.found)
        PostMessageW(search.found, WM_CLOSE, 0, 0);
    else
        TerminateProcess(config.process.hProcess, 1);
    DWORD status = 0;
    Finish(config, status);
    EXPECT_FALSE(MarkerLeft()) << "the planted hid.dll ran";
    EXPECT_EQ(status, 0u);
}

// Where the system has no hid.dll to give, the program says so and goes on without HID
// interfaces: no crash, and no planted DLL in its place. Wine is told to load none for a copy
// of tessarinctl.exe under a name of its own, so that no other test's run is touched.
TEST_F(PlantedHidDll, WithoutTheSystemsHidDllTessarinctlSaysSo) {
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr)
        GTEST_SKIP() << "only Wine can be told to load no hid.dll";
    const wchar_t copy[] = L"tessarinctl-without-hid.exe";
    const wchar_t key[] = L"Software\\Wine\\AppDefaults\\tessarinctl-without-hid.exe\\DllOverrides";
    ASSERT_TRUE(CopyFileW(L"tessarinctl.exe", copy, FALSE)) << "error " << GetLastError();
    // An empty load order: the DLL is not loaded at all.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"hid", REG_SZ, L"", sizeof(wchar_t)), ERROR_SUCCESS);
    Started ctl;
    const bool started = Start(std::wstring(copy) + L" scan", ctl);
    DWORD status = 0;
    const std::string out = started ? Finish(ctl, status) : std::string();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\tessarinctl-without-hid.exe");
    DeleteFileW(copy);
    ASSERT_TRUE(started);
    EXPECT_FALSE(MarkerLeft()) << "the planted hid.dll ran";
    EXPECT_NE(out.find("tessarin: hid.dll could not be loaded from the system directory; its calls "
                       "fail (error 126)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessarinctl: no HID interface is present"), std::string::npos) << out;
    EXPECT_EQ(status, 0u) << out;
}

}  // namespace
