// Runs of tessarinctl-sim at the same time on one bus file take turns: each write request is
// counted, and the write-back leaves no temporary file behind. A keyboard another program
// holds is waited for, up to --wait-lock; a signal ends a run with its record.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "ctl_run.h"
#include "device/keyboard_lock.h"
#include "device/sim/sim_lock.h"

namespace tessarin::ctltest {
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

TEST(CtlBusFile, ConcurrentWritesLoseNoCount) {
    const BusFolder folder(Bus({Keyboard("hid#kbd-a")}));
    constexpr int kRounds = 3, kRuns = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::future<CtlRun>> runs;
        for (int n = 0; n < kRuns; ++n)
            runs.push_back(std::async(std::launch::async, [&folder, n] {
                // Started apart, so that some runs find the bus as a run before them wrote
                // it back, and others find the file that it replaced.
                std::this_thread::sleep_for(std::chrono::milliseconds(200) * n);
                return folder.Run({"write", "--model", "ZL-B1", "--host", "Linux", "--force"}, "", std::to_string(n));
            }));
        for (auto& run : runs) {
            const CtlRun done = run.get();
            EXPECT_EQ(done.status, 0) << done.err;
        }
    }
    const Json kb = folder.Bus()["interfaces"][0]["keyboard"];
    EXPECT_EQ(kb["writes"], kRounds * kRuns);
    EXPECT_EQ(kb["config"], "0x23");
    // The bus, its keyboard's lock file and the outputs of the runs; no new file was left over.
    for (const auto& entry : std::filesystem::directory_iterator(folder.BusFile().parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "bus.json" || name.starts_with("bus.json.lock-") || name.starts_with("out") ||
                    name.starts_with("err"))
            << name;
    }
}

// Two writers of different values: both end verified, and the keyboard holds the later one's.
// The bus is replaced (a new file renamed over it) only when a run changed it.
TEST(CtlBusFile, ARunThatChangesNothingLeavesTheFileAsItWas) {
    const BusFolder folder(Bus({Keyboard("hid#kbd-a")}));
    const auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(folder.BusFile().c_str(), &st), 0);
        return st.st_ino;
    };
    ASSERT_EQ(folder.Run({"scan"}).status, 0);  // the first write-back may rewrite its layout
    const auto before = inode();
    const CtlRun scanned = folder.Run({"scan"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_EQ(inode(), before);
    const CtlRun read = folder.Run({"read"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(inode(), before);
}

TEST(CtlBusFile, ConcurrentWritersOfDifferentValuesBothVerify) {
    const BusFolder folder(Bus({Keyboard("hid#kbd-a")}));
    auto first = std::async(std::launch::async, [&folder] {
        return folder.Run({"write", "--model", "ZL-A1", "--host", "Linux", "--json"}, "", "1");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const CtlRun second = folder.Run({"write", "--model", "ZL-B4", "--host", "Windows", "--json"}, "", "2");
    const CtlRun earlier = first.get();
    for (const CtlRun* run : {&earlier, &second}) {
        ASSERT_EQ(run->status, 0) << run->err;
        EXPECT_EQ(Json::parse(run->out)["keyboards"][0]["verified"], true) << run->out;
    }
    EXPECT_EQ(Json::parse(earlier.out)["keyboards"][0]["config"], "0x20");
    EXPECT_EQ(Json::parse(second.out)["keyboards"][0]["before"]["config"], "0x20");
    const Json kb = folder.Bus()["interfaces"][0]["keyboard"];
    EXPECT_EQ(kb["config"], "0x68");
    EXPECT_EQ(kb["writes"], 2);
}

// The test holds the keyboard as another program would: a run waits for it up to --wait-lock,
// then fails naming the holder, having sent nothing; a lock let go in time lets it proceed.
TEST(CtlBusFile, AKeyboardInUseIsWaitedForThenRefused) {
    const BusFolder folder(Bus({Keyboard("hid#kbd-a"), Keyboard("hid#kbd-b", "0x68")}));
    sim::SetKeyboardLockFile(folder.BusFile().string());
    LockFailure why;
    std::optional<KeyboardLock> held = LockKeyboard(nullptr, "hid#kbd-a", std::chrono::milliseconds(0), why);
    ASSERT_TRUE(held) << why.error;

    const CtlRun refused = folder.Run({"write", "--all", "--model", "ZL-A1", "--host", "Linux", "--wait-lock", "0.3"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(refused.out, "hid#kbd-a  error: in use by another program (" + ThisProcessAsHolder() +
                               ")\nhid#kbd-b  ZL-A1 Linux (0x20)  written and verified (was ZL-B4 Windows (0x68))\n");
    EXPECT_EQ(folder.Bus()["interfaces"][0]["keyboard"]["writes"], 0);

    auto waiting = std::async(std::launch::async, [&folder] {
        return folder.Run({"write", "--device", "hid#kbd-a", "--model", "ZL-A1", "--host", "Linux"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.reset();
    const CtlRun proceeded = waiting.get();
    EXPECT_EQ(proceeded.status, 0) << proceeded.err;
    EXPECT_EQ(folder.Bus()["interfaces"][0]["keyboard"]["writes"], 1);
    sim::SetKeyboardLockFile("");
}

// A signal while the write settles: the delay is waited in full, the verify is not started,
// and the output, the log and the status say so.
TEST(CtlBusFile, ASignalEndsTheRunWithItsRecord) {
    const struct {
        const char* signal;
        int status;
        bool json;
    } cases[] = {{"TERM", 143, false}, {"INT", 130, true}, {"HUP", 129, false}};
    for (const auto& c : cases) {
        const BusFolder folder(Bus({Keyboard("hid#kbd-a")}));
        const std::string log = folder.File("run.log").string();
        // Sent once the log shows the third transfer (read request, answer, write).
        std::string command = Quoted(TESSARINCTL_SIM) + " --bus " + Quoted(folder.BusFile().string()) +
                              " write --force --model ZL-A1 --host Linux --log " + Quoted(log) +
                              (c.json ? " --json" : "") + " >" + Quoted(folder.File("out").string()) + " 2>" +
                              Quoted(folder.File("err").string()) + " & p=$!; i=0; while [ $i -lt 1000 ]; do " +
                              "n=$(grep -c 'Feature Report Data:' " + Quoted(log) + " 2>/dev/null); " +
                              "[ \"${n:-0}\" -ge 3 ] && break; sleep 0.01; i=$((i+1)); done; kill -" + c.signal +
                              " $p; wait $p";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << c.signal;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.signal;
        const std::string out = ReadFile(folder.File("out"));
        if (c.json) {
            const Json printed = Json::parse(out);
            EXPECT_EQ(printed["interrupted"], true);
            EXPECT_EQ(printed["keyboards"][0]["interrupted"], true);
            EXPECT_EQ(printed["keyboards"][0]["reached"], "write sent, not verified");
            EXPECT_EQ(printed["keyboards"][0]["verified"], false);
            // A script that reads only a keyboard's error or status sees it was not done.
            EXPECT_EQ(printed["keyboards"][0]["status"], c.status);
            EXPECT_EQ(printed["keyboards"][0]["error"], "interrupted: write sent, not verified");
        } else {
            EXPECT_EQ(out, "hid#kbd-a  interrupted: write sent, not verified\n") << c.signal;
        }
        EXPECT_EQ(ReadFile(folder.File("err")), "") << c.signal;
        const std::string record = ReadFile(log);
        std::ptrdiff_t transfers = 0;
        for (auto at = record.find(" Feature Report Data:"); at != std::string::npos;
             at = record.find(" Feature Report Data:", at + 1))
            ++transfers;
        EXPECT_EQ(transfers, 3) << c.signal << ": no verify after the signal\n" << record;
        EXPECT_TRUE(Searches(record,
                             "CloseHandle \\(HIDHandle\\)\n  Result = [^\n]*\n[^\n]*Z tessarinctl pid [0-9]+ "
                             "exited with status " +
                                 std::to_string(c.status) + "\n$"))
            << c.signal << "\n"
            << record;
        const Json kb = folder.Bus()["interfaces"][0]["keyboard"];
        EXPECT_EQ(kb["config"], "0x20") << c.signal;
        EXPECT_EQ(kb["writes"], 1) << c.signal;
    }
}

}  // namespace
}  // namespace tessarin::ctltest
