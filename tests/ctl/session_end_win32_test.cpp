// The end of a Windows session as tessarinctl-sim.exe hears it: `watch` on a bus file with one
// keyboard, then the messages Windows sends a logoff, to the program's hidden top-level window.
// The run ends as on SIGTERM: status 143, the keyboard's line and the summary printed.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "device/target_identity.h"

namespace tessarin::ctltest {
namespace {

// The program's own windows, top-level ones only: a message-only window is never listed.
struct Found {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindSessionWindow(HWND window, LPARAM lParam) {
    auto* found = reinterpret_cast<Found*>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (process == found->process && std::wstring(name) == L"tessarinctl-session") {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

std::string Beside(const std::string& relative) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self);
    return path.substr(0, path.find_last_of("\\/") + 1) + relative;
}

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SessionEnd, ALogoffEndsWatchAsSigtermDoesWithItsReport) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string dir = std::string(temp) + "tessarinctl-session-end-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string busFile = dir + "\\bus.json", outFile = dir + "\\out.txt";
    char vendor[8];
    std::snprintf(vendor, sizeof vendor, "0x%04X", static_cast<unsigned>(TargetVendorId));
    std::ofstream(busFile) << R"({"interfaces": [{"path": "hid#kbd-a", "vendorId": ")" << vendor
                           << R"(", "productId": "0x4000", "caps": {"FeatureReportByteLength": 65},
                                  "keyboard": {"config": "0x45"}}]})";

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = out;
    start.hStdError = out;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string command = "\"";
    command += Beside("..\\..\\tools\\ctl\\tessarinctl-sim.exe");
    command += "\" --bus \"";
    command += busFile;
    command += "\" watch --model ZL-A1 --host Linux";
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child))
        << command;
    CloseHandle(out);

    // The keyboard is configured first; the window is there from the start of the run.
    Found found{child.dwProcessId, nullptr};
    for (int tries = 0; tries < 1000 && (found.window == nullptr || ReadAll(outFile).empty()); ++tries) {
        if (WaitForSingleObject(child.hProcess, 20) == WAIT_OBJECT_0) break;
        found.window = nullptr;
        EnumWindows(FindSessionWindow, reinterpret_cast<LPARAM>(&found));
    }
    ASSERT_NE(found.window, nullptr) << "no top-level window of tessarinctl-sim; it printed:\n" << ReadAll(outFile);
    EXPECT_FALSE(IsWindowVisible(found.window));

    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(found.window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, &answer),
              0);
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the session may end";
    // Returns once the run has ended (the window goes with the process) or after its wait.
    SendMessageTimeoutW(found.window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 15000, &answer);
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 15000), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);

    const std::string printed = ReadAll(outFile);
    EXPECT_EQ(status, 143u) << printed;
    EXPECT_NE(printed.find("OK    1  hid#kbd-a"), std::string::npos) << printed;
    EXPECT_NE(printed.find("1 configured: 1 written, 0 unchanged, 0 failed"), std::string::npos) << printed;
    DeleteFileA(busFile.c_str());
    DeleteFileA(outFile.c_str());
    RemoveDirectoryA(dir.c_str());
}

}  // namespace
}  // namespace tessarin::ctltest
