// Reading a scenario file as the runner programs do: the size limit counted while reading,
// what is no regular file, and the exit status of a finished run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "runner_fixture.h"
#include "scenario_file.h"

namespace tessarin::test {
namespace {

namespace fs = std::filesystem;

class LoadScenarioFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("scenario-file-test-" + std::to_string(getpid()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path file = dir_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // The stderr of a load that must fail.
    static std::string Refusal(const fs::path& file) {
        ::testing::internal::CaptureStderr();
        const auto loaded = LoadScenarioFile(file.string(), "runner");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << file;
        return err;
    }

    fs::path dir_;
};

// A valid file of exactly the limit, padded in its description.
std::string ScenarioOfSize(std::size_t size) {
    const std::string head = R"({"description": ")", tail = R"(", "actions": ["close"]})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(LoadScenarioFileTest, SixteenMebibytesAreReadAndOneByteMoreIsRefused) {
    const auto loaded = LoadScenarioFile(Write("limit.json", ScenarioOfSize(kLargestScenarioFile)).string(), "runner");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->actions.size(), 1u);

    const fs::path over = Write("over.json", ScenarioOfSize(kLargestScenarioFile + 1));
    EXPECT_EQ(Refusal(over),
              "runner: cannot read " + over.string() + ": larger than 16 MiB, which no scenario comes near\n");
}

TEST_F(LoadScenarioFileTest, ADirectoryIsNamedSo) {
    EXPECT_EQ(Refusal(dir_), "runner: cannot read " + dir_.string() + ": is a directory\n");
}

#ifndef _WIN32
// A FIFO without a writer would hold open() for ever, and a device or a pipe need never end:
// each is refused at once, by what it is.
TEST_F(LoadScenarioFileTest, WhatIsNoRegularFileIsRefusedByItsKind) {
    const fs::path fifo = dir_ / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string pipe = "/proc/self/fd/" + std::to_string(ends[0]);
    const struct {
        std::string file, reason;
    } cases[] = {
        {fifo.string(), "is a pipe, not a regular file"},
        {pipe, "is a pipe, not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
        {"/dev/null", "is a character device, not a regular file"},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.file), "runner: cannot read " + c.file + ": " + c.reason + "\n");
    ::close(ends[0]);
    ::close(ends[1]);
}
#endif

TEST_F(LoadScenarioFileTest, AFileTheParserRefusesGivesItsLine) {
    const fs::path file = Write("overflow.json", R"({"description": 1e400})");
    EXPECT_EQ(Refusal(file),
              file.string() + ": not valid JSON: parse error at line 1, column 21: number overflow parsing '1e400'\n");
}

// The statuses a caller tells apart: the run, an error box (when asked for), a bad file.
TEST(ExitStatus, AnErrorBoxIsItsOwnStatus) {
    const RunResult noKeyboard = RunOnSimBus(R"({"actions": ["write"]})");
    ASSERT_EQ(noKeyboard.transcript.messageBoxes.size(), 1u);
    EXPECT_EQ(RunExitStatus(noKeyboard, BoxStatus::Ignored), 0);
    EXPECT_EQ(RunExitStatus(noKeyboard, BoxStatus::Failure), kErrorBoxShown);

    const RunResult written =
        RunOnSimBus(R"({"interfaces": [{"path": "kb", "vendorId": )" + std::to_string(TargetVendorId) +
                    R"(, "productId": 16384, "caps": {"FeatureReportByteLength": 65},
        "keyboard": {}}], "actions": ["write", "read"]})");
    ASSERT_TRUE(written.transcript.messageBoxes.empty());
    EXPECT_EQ(RunExitStatus(written, BoxStatus::Failure), 0);

    RunResult refused;
    refused.error = "s.json: actions[0].unplug: not available on a real platform";
    EXPECT_EQ(RunExitStatus(refused, BoxStatus::Failure), kBadInput);
    EXPECT_NE(kErrorBoxShown, kBadInput);
}

}  // namespace
}  // namespace tessarin::test
