// Runs of tessarinctl-sim at the same time on one bus file take turns: each write request is
// counted, and the write-back leaves no temporary file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "ctl_run.h"

namespace tessarin::ctltest {
namespace {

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
                return folder.Run({"write", "--model", "ZL-B1", "--host", "Linux", "--force"}, "",
                                  std::to_string(n));
            }));
        for (auto& run : runs) {
            const CtlRun done = run.get();
            EXPECT_EQ(done.status, 0) << done.err;
        }
    }
    const Json kb = folder.Bus()["interfaces"][0]["keyboard"];
    EXPECT_EQ(kb["writes"], kRounds * kRuns);
    EXPECT_EQ(kb["config"], "0x23");
    // The bus and the outputs of the runs; no new file was left over.
    for (const auto& entry : std::filesystem::directory_iterator(folder.BusFile().parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "bus.json" || name.starts_with("out") || name.starts_with("err"))
            << name;
    }
}

}  // namespace
}  // namespace tessarin::ctltest
