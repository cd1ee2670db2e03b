// The keyboard lock on Windows between two processes: this test program, started again as the
// first run (--hold), keeps the named mutex of a keyboard path for a while; the test, as the
// second run, waits for it, gives up, or finds it abandoned by a run that died holding it. As
// another account would, the first run may also make the mutex with a security of its own that
// grants the second less than all access: the second waits all the same; one that grants it
// nothing, or another kind of object at the name, is another program's and refused at once. A run that
// gives up names the holder from the record the first run keeps beside the mutex, as outside
// text: a forged record's control characters are escaped and its texts cut.
#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "device/file_lock.h"
#include "device/keyboard_lock.h"

namespace {

using namespace std::chrono_literals;
using tessarin::LockFailure;
using tessarin::LockKeyboard;

std::string g_self;  // this program, for the first run

// The first run: takes the lock of PATH, says so on stdout, keeps it for MS milliseconds and
// then lets it go, or dies holding it.
int Hold(const char* path, int ms, bool release) {
    LockFailure why;
    auto lock = LockKeyboard(nullptr, path, 0ms, why);
    if (!lock) return 3;
    std::fputs("held", stdout);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(ms));
    if (!release) ExitProcess(0);  // the mutex is abandoned, never released
    return 0;
}

// The first run as another account's program: makes the keyboard's mutex itself, owned at
// once, with the security `sddl`, says so, keeps it for MS milliseconds and exits.
// With `sddl` "event" it makes an event of that name instead.
int Squat(const char* path, const char* sddl, int ms) {
    const std::wstring name = tessarin::filelock::MutexName(path);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (std::strcmp(sddl, "event") != 0 &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return 4;
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    HANDLE mutex = descriptor == nullptr ? CreateEventW(nullptr, TRUE, FALSE, name.c_str())
                                         : CreateMutexW(&security, TRUE, name.c_str());
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 3;
    std::fputs("held", stdout);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(ms));
    ExitProcess(0);
}

// The first run as a program that forges the holder's record (its layout: a LONG sequence, the
// DWORD pid, then 64 UTF-16 units of user and 64 of program) with a line break, an escape and
// a user longer than the record holds, then holds the mutex for MS milliseconds and exits.
int Forge(const char* path, int ms) {
    const std::wstring name = tessarin::filelock::MutexName(path);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8 + 4 * 64, (name + L"-holder").c_str());
    if (mutex == nullptr || section == nullptr) return 3;
    auto* record = static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
    if (record == nullptr) return 3;
    const DWORD pid = GetCurrentProcessId();
    std::memcpy(record + 4, &pid, 4);
    std::wstring user = L"evil\x1b[31m";
    user.resize(100, L'x');
    std::memcpy(record + 8, user.data(), 2 * 64);
    std::memcpy(record + 8 + 2 * 64, L"a\nb", 2 * 4);
    std::fputs("held", stdout);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(ms));
    ExitProcess(0);
}

std::string UserName() {
    char user[256] = {};
    DWORD size = sizeof user;
    return GetUserNameA(user, &size) ? user : "";
}

struct Contention {
    const char* name;
    int hold;  // ms the first run keeps it
    std::chrono::milliseconds wait;
    bool release;
    bool secondGetsIt;
    const char* sddl = nullptr;  // the first run makes the mutex itself with this security
    bool forge = false;          // the first run makes the mutex itself and forges the record
    bool foreign = false;        // the second refuses at once: another program's object
};

class TwoRunsOnWindows : public ::testing::TestWithParam<Contention> {};

TEST_P(TwoRunsOnWindows, SecondRunWaitsGivesUpOrTakesAnAbandonedLock) {
    const Contention c = GetParam();
    const std::string path =
        std::string("\\\\?\\hid#vid_fff0&pid_4000#lock-test-") + c.name + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = writeEnd;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string command =
        c.forge             ? "\"" + g_self + "\" --forge \"" + path + "\" " + std::to_string(c.hold)
        : c.sddl != nullptr ? "\"" + g_self + "\" --squat \"" + path + "\" \"" + c.sddl + "\" " + std::to_string(c.hold)
                            : "\"" + g_self + "\" --hold \"" + path + "\" " + std::to_string(c.hold) +
                                  (c.release ? " release" : " abandon");
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child));
    CloseHandle(writeEnd);
    char said[8] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(readEnd, said, 4, &got, nullptr));
    ASSERT_EQ(std::string(said, got), "held");

    const auto begin = std::chrono::steady_clock::now();
    LockFailure why;
    const bool taken = LockKeyboard(nullptr, path, c.wait, why).has_value();
    const auto waited = std::chrono::steady_clock::now() - begin;
    WaitForSingleObject(child.hProcess, 10000);
    DWORD exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u) << "the first run failed";
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(readEnd);

    if (c.foreign) {
        EXPECT_FALSE(taken);
        EXPECT_EQ(tessarin::LockFailureText(why),
                  "locked out by another program: the keyboard's lock Global\\tessarin-keyboard-" +
                      tessarin::filelock::KeyHash(path) +
                      " is an object this program did not make and may not use; end the program that made it, or "
                      "restart Windows");
    } else if (c.secondGetsIt) {
        EXPECT_TRUE(taken) << tessarin::LockFailureText(why);
        EXPECT_GE(waited, std::chrono::milliseconds(c.hold - 100)) << "taken while the first run held it";
    } else {
        EXPECT_FALSE(taken);
        const std::string pid = std::to_string(child.dwProcessId);
        // Another account's own mutex comes without a record.
        const std::string holder =
            c.forge             ? " (pid " + pid + ", user evil\\u001B[31m" + std::string(64 - 9, 'x') + ", a\\nb)"
            : c.sddl != nullptr ? ""
                                : " (pid " + pid + ", user " + UserName() + ", keyboard_lock_win32_tests.exe)";
        EXPECT_EQ(tessarin::LockFailureText(why), "in use by another program" + holder);
        EXPECT_GE(waited, c.wait);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lock, TwoRunsOnWindows,
    ::testing::Values(Contention{"waits_then_takes", 300, 3000ms, true, true},
                      Contention{"gives_up", 1500, 200ms, true, false},
                      Contention{"abandoned_is_free", 300, 3000ms, false, true},
                      // Everyone may wait on it and release it, no more.
                      Contention{"holders_access_only", 300, 3000ms, false, true, "D:(A;;0x00100001;;;WD)"},
                      // Nobody may open it, or it is no mutex: refused, not
                      // waited for (a wait would take it once it is gone).
                      Contention{"no_access_refused", 1500, 60000ms, false, false, "D:", false, true},
                      Contention{"another_kind_refused", 1500, 60000ms, false, false, "event", false, true},
                      Contention{"forged_record_escaped", 1500, 200ms, false, false, nullptr, true}),
    [](const ::testing::TestParamInfo<Contention>& run) { return std::string(run.param.name); });

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--forge") == 0) return Forge(argv[2], std::atoi(argv[3]));
    if (argc == 5 && std::strcmp(argv[1], "--squat") == 0) return Squat(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "--hold") == 0)
        return Hold(argv[2], std::atoi(argv[3]), std::strcmp(argv[4], "release") == 0);
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    g_self = self;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
