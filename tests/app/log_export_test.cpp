// The log's menu, its copied text and Save Log's file: every line whole, one per line, and a
// failed save that says why and leaves what was there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/log_export.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SaveLogTest : public testing::Test {
protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("tessarin-save-log-" + std::to_string(stamp));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

const std::vector<std::string> kLines = {"", "GetHidGuid", std::string(5008, 'p'), "  Result = caf\xE9"};

TEST(LogMenuTest, CopyNeedsASelectedLineAndTheOthersALine) {
    struct Case {
        int selected;
        std::size_t lines;
        bool copy, copyAll, save;
    };
    for (const Case& c : {Case{-1, 0, false, false, false}, Case{-1, 3, false, true, true},
                          Case{2, 3, true, true, true}, Case{3, 3, false, true, true}}) {
        const auto menu = LogMenu(c.selected, c.lines);
        SCOPED_TRACE("selected " + std::to_string(c.selected) + " of " + std::to_string(c.lines));
        EXPECT_EQ(menu[0].caption, "Copy");
        EXPECT_EQ(menu[1].caption, "Copy All");
        EXPECT_EQ(menu[2].caption, "Save Log...");
        EXPECT_EQ(menu[0].enabled, c.copy);
        EXPECT_EQ(menu[1].enabled, c.copyAll);
        EXPECT_EQ(menu[2].enabled, c.save);
    }
}

TEST(LogTextTest, CopyGivesTheSelectedLineWholeAndCopyAllEveryLineOnALineOfItsOwn) {
    EXPECT_EQ(SelectedLogText(kLines, 2), kLines[2]);
    EXPECT_EQ(SelectedLogText(kLines, -1), "");
    EXPECT_EQ(SelectedLogText(kLines, 4), "");
    const std::string end(kTextLineEnd);
    EXPECT_EQ(AllLogText(kLines), end + "GetHidGuid" + end + kLines[2] + end + kLines[3] + end);
    EXPECT_EQ(AllLogText({}), "");
}

TEST_F(SaveLogTest, WritesEveryLineAndReplacesAnEarlierFile) {
    const fs::path file = dir_ / "log.txt";
    std::ofstream(file) << "an earlier, longer file that must not show through at its end\n";
    EXPECT_EQ(SaveLogFile(file, kLines), std::nullopt);
    EXPECT_EQ(Contents(file), AllLogText(kLines));
    EXPECT_FALSE(fs::exists(dir_ / "log.txt.part"));
}

TEST_F(SaveLogTest, AFileThatCannotBeWrittenIsNamedWithTheReasonAndNothingChanges) {
    const fs::path missing = dir_ / "no such folder" / "log.txt";
    const auto noFolder = SaveLogFile(missing, kLines);
    ASSERT_TRUE(noFolder.has_value());
    EXPECT_NE(noFolder->find(missing.string()), std::string::npos) << *noFolder;
    EXPECT_NE(noFolder->find("No such file or directory"), std::string::npos) << *noFolder;
    EXPECT_EQ(noFolder->find('\n'), std::string::npos) << *noFolder;
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    const fs::path folder = dir_ / "a folder";
    fs::create_directories(folder / "inside");
    const auto isFolder = SaveLogFile(folder, kLines);
    ASSERT_TRUE(isFolder.has_value());
    EXPECT_NE(isFolder->find("it is a folder"), std::string::npos) << *isFolder;
    EXPECT_TRUE(fs::exists(folder / "inside"));
    EXPECT_FALSE(fs::exists(dir_ / "a folder.part"));
}

}  // namespace
}  // namespace tessarin
