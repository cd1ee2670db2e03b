// The keyboard lock between two processes: a second run waits for the first and then gets the
// keyboard, or gives up after its wait and names the holder. Built twice: on the hidraw
// backend (a regular file stands in for the node; flock treats them alike) and on the
// simulated bus kept in a file, as tessarinctl-sim runs share it.
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "device/keyboard_lock.h"
#ifndef TESSARIN_TEST_HIDRAW
#include "device/sim/sim_lock.h"
#endif

namespace {

// How the lock's refusal names this process: its pid, user and command, as /proc and the
// user database tell them.
inline std::string ThisProcessAsHolder() {
    std::ifstream comm("/proc/self/comm");
    std::string command;
    std::getline(comm, command);
    const passwd* user = getpwuid(geteuid());
    return "pid " + std::to_string(getpid()) + ", user " +
           (user != nullptr ? std::string(user->pw_name) : "uid " + std::to_string(geteuid())) + ", " + command;
}

using namespace std::chrono_literals;
using tessarin::KeyboardLock;
using tessarin::LockFailure;
using tessarin::LockKeyboard;

#ifndef TESSARIN_TEST_HIDRAW
constexpr const char* kSimPath = "\\\\?\\hid#vid_fff0&pid_0001#sim#{4d1e55b2-f16f-11cf-88cb-001111000030}";
#endif

std::filesystem::path WorkFile(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("keyboard-lock-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

// The keyboard as a run opens it: a descriptor of its own, never one shared with another run.
struct Opened {
    tessarin::api::HANDLE handle = nullptr;
    std::string path;
};

Opened Open(const std::filesystem::path& file) {
#ifdef TESSARIN_TEST_HIDRAW
    if (!std::filesystem::exists(file)) std::ofstream(file).put('\n');
    // Access mode 3, neither read nor write: how the device layer opens a node for its ioctls.
    const int fd = open(file.c_str(), O_ACCMODE | O_CLOEXEC);
    return {reinterpret_cast<tessarin::api::HANDLE>(static_cast<std::intptr_t>(fd)), file.string()};
#else
    tessarin::sim::SetKeyboardLockFile(file.string());
    return {nullptr, kSimPath};
#endif
}

long Milliseconds(std::chrono::steady_clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

struct Contention {
    const char* name;
    std::chrono::milliseconds hold;  // how long the first run keeps the keyboard
    std::chrono::milliseconds wait;  // how long the second run waits for it
    bool secondGetsIt;
};

class TwoRuns : public ::testing::TestWithParam<Contention> {};

TEST_P(TwoRuns, SecondRunWaitsOrNamesTheHolder) {
    const Contention c = GetParam();
    const auto file = WorkFile(std::string(c.name) + ".keyboard");
    const Opened first = Open(file);
    LockFailure why;
    std::optional<KeyboardLock> held = LockKeyboard(first.handle, first.path, 1s, why);
    ASSERT_TRUE(held) << tessarin::LockFailureText(why);

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        const Opened second = Open(file);
        const auto start = std::chrono::steady_clock::now();
        LockFailure failure;
        const bool got = LockKeyboard(second.handle, second.path, c.wait, failure).has_value();
        const std::string line = (got ? std::string("acquired") : tessarin::LockFailureText(failure)) + "\n" +
                                 std::to_string(Milliseconds(std::chrono::steady_clock::now() - start));
        const ssize_t written = write(report[1], line.data(), line.size());
        _exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    close(report[1]);
    std::this_thread::sleep_for(c.hold);
    held.reset();
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(report[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string outcome = text.substr(0, text.find('\n'));
    const long waited = std::stol(text.substr(text.find('\n') + 1));
    if (c.secondGetsIt) {
        EXPECT_EQ(outcome, "acquired");
        EXPECT_GE(waited, Milliseconds(c.hold) - 50) << "took it while the first run held it";
    } else {
        EXPECT_EQ(outcome, "in use by another program (" + ThisProcessAsHolder() + ")");
        EXPECT_GE(waited, Milliseconds(c.wait));
    }
    std::filesystem::remove_all(file.parent_path());
}

INSTANTIATE_TEST_SUITE_P(Lock, TwoRuns,
                         ::testing::Values(Contention{"waits_then_takes", 300ms, 3000ms, true},
                                           Contention{"gives_up", 1200ms, 200ms, false}),
                         [](const ::testing::TestParamInfo<Contention>& run) { return std::string(run.param.name); });

#ifndef TESSARIN_TEST_HIDRAW
// A bus that lives in one process locks within it; a stop request ends a wait at once.
TEST(LockWithinProcess, OneHolderPerKeyboardAndAStopEndsTheWait) {
    tessarin::sim::SetKeyboardLockFile("");
    LockFailure why;
    auto first = LockKeyboard(nullptr, kSimPath, 0ms, why);
    ASSERT_TRUE(first);
    EXPECT_FALSE(LockKeyboard(nullptr, kSimPath, 50ms, why));
    EXPECT_EQ(tessarin::LockFailureText(why), "in use by another program");
    EXPECT_TRUE(LockKeyboard(nullptr, "another keyboard", 0ms, why)) << "keyed by the keyboard";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LockKeyboard(nullptr, kSimPath, 10s, why, [] { return true; }));
    EXPECT_TRUE(why.stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    first.reset();
    EXPECT_TRUE(LockKeyboard(nullptr, kSimPath, 0ms, why)) << "freed when the lock went";
}
#endif

#ifdef TESSARIN_TEST_HIDRAW
// A handle that is no descriptor of this process is said so, and nothing is locked.
TEST(LockOnHidraw, AHandleThatIsNoDescriptorIsRefusedWithTheReason) {
    LockFailure why;
    EXPECT_FALSE(LockKeyboard(reinterpret_cast<tessarin::api::HANDLE>(static_cast<std::intptr_t>(987)), "/dev/hidraw0",
                              0ms, why));
    EXPECT_FALSE(why.inUse);
    EXPECT_EQ(tessarin::LockFailureText(why), "could not be locked: Bad file descriptor");
}
#endif

}  // namespace
