// The log's menu, its copied text and Save Log's file: every line whole, one per line, and a
// failed save that says why and leaves what was there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/log_commands.h"
#include "app/log_export.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line ends exactly as they were written, so the result can be compared byte
// for byte with AllLogText. A file that can't be opened reads as an empty string.
std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a folder of its own under the system's temporary directory, and removes it with
// everything in it afterwards, so a leftover .part file can only come from the test itself.
class SaveLogTest : public testing::Test {
protected:
    void SetUp() override {
        // The clock's tick count goes into the folder's name, to keep it apart from those of other
        // tests and earlier runs.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("tessarin-save-log-" + std::to_string(stamp));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// The awkward lines: an empty one, one of 5008 characters that would show any cut in length, and
// one ending in the lone byte 0xE9, which is not valid UTF-8 and must pass through unchanged. The
// tests refer to them by index.
const std::vector<std::string> kLines = {"", "GetHidGuid", std::string(5008, 'p'), "  Result = caf\xE9"};

TEST(LogMenuTest, CopyNeedsASelectedLineAndTheOthersALine) {
    struct Case {
        int selected;
        std::size_t lines;
        bool copy, copyAll, save;
    };
    // Copy depends on the selection being a valid index, the other two only on the line count. In
    // the last case index 3 is one past the end of 3 lines, so Copy is off while Copy All and Save
    // Log stay on.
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
    // Index 4 equals the number of lines, so it is the first one out of range.
    EXPECT_EQ(SelectedLogText(kLines, 4), "");
    const std::string end(kTextLineEnd);
    // The text starts with a line end because the first line is empty, and the last line gets one
    // as well. An empty list gives no line end at all.
    EXPECT_EQ(AllLogText(kLines), end + "GetHidGuid" + end + kLines[2] + end + kLines[3] + end);
    EXPECT_EQ(AllLogText({}), "");
}

TEST_F(SaveLogTest, WritesEveryLineAndReplacesAnEarlierFile) {
    const fs::path file = dir_ / "log.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before SaveLogFile replaces it.
    std::ofstream(file) << "an earlier, longer file that must not show through at its end\n";
    // No value means success; otherwise the result holds the message for the user.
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
    // The message has to stay on one line.
    EXPECT_EQ(noFolder->find('\n'), std::string::npos) << *noFolder;
    // Saving must not create the missing folder.
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    const fs::path folder = dir_ / "a folder";
    // The entry inside shows afterwards that the folder kept its contents.
    fs::create_directories(folder / "inside");
    const auto isFolder = SaveLogFile(folder, kLines);
    ASSERT_TRUE(isFolder.has_value());
    EXPECT_NE(isFolder->find("it is a folder"), std::string::npos) << *isFolder;
    EXPECT_TRUE(fs::exists(folder / "inside"));
    EXPECT_FALSE(fs::exists(dir_ / "a folder.part"));
}

// A toolkit that records what the commands asked of it. The prompt may add a line, as a command
// that runs while the file dialog is up does.
struct RecordingToolkit final : LogMenuToolkit {
    std::vector<std::string> lines;
    int selected = -1;
    bool clipboardTakes = true;
    // Without a value the prompt counts as dismissed.
    std::optional<fs::path> chosen;
    std::string addedWhilePrompting;

    std::vector<std::string> clipboard;
    int prompts = 0;
    std::vector<std::string> boxes;  // "title: text"

    std::vector<std::string> Lines() const override { return lines; }
    int SelectedIndex() const override { return selected; }
    // The text is recorded even when the clipboard refuses it, so a test can count the attempts.
    bool PutOnClipboard(const std::string& text) override {
        clipboard.push_back(text);
        return clipboardTakes;
    }
    std::optional<fs::path> AskSaveFile() override {
        ++prompts;
        // The line is added before the prompt returns, so a command that took its lines before
        // asking would miss it.
        if (!addedWhilePrompting.empty()) lines.push_back(addedWhilePrompting);
        return chosen;
    }
    void ShowMessageBox(const std::string& title, const std::string& text) override {
        boxes.push_back(title + ": " + text);
    }
};

TEST(LogCommandTest, EachCommandPutsItsTextOnTheClipboardOnlyWhenItsItemIsEnabled) {
    const std::string end(kTextLineEnd);
    // Copy All expects this same text, with "Copy" as the box's title too.
    const std::string busy =
        "Copy: The log could not be put on the clipboard (another program may be using it). "
        "Nothing was changed; try again.";
    struct Case {
        const char* what;
        LogCommand command;
        std::vector<std::string> lines;
        int selected;
        bool clipboardTakes;
        std::vector<std::string> clipboard, boxes;
    };
    const Case cases[] = {
        {"Copy: the selected line", LogCommand::Copy, {"a", "b"}, 1, true, {"b"}, {}},
        {"Copy without a selected line", LogCommand::Copy, {"a", "b"}, -1, true, {}, {}},
        {"Copy with a selection past the end", LogCommand::Copy, {"a"}, 1, true, {}, {}},
        {"Copy All: every line", LogCommand::CopyAll, {"a", "b"}, -1, true, {"a" + end + "b" + end}, {}},
        {"Copy All of an empty list", LogCommand::CopyAll, {}, -1, true, {}, {}},
        {"a busy clipboard is said, once", LogCommand::Copy, {"a"}, 0, false, {"a"}, {busy}},
        {"and for Copy All too", LogCommand::CopyAll, {"a"}, -1, false, {"a" + end}, {busy}},
        {"Save Log... of an empty list asks for no file", LogCommand::SaveLog, {}, -1, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh toolkit for each case, so nothing recorded earlier is counted again.
        RecordingToolkit toolkit;
        toolkit.lines = c.lines;
        toolkit.selected = c.selected;
        toolkit.clipboardTakes = c.clipboardTakes;
        RunLogCommand(c.command, toolkit);
        EXPECT_EQ(toolkit.clipboard, c.clipboard);
        EXPECT_EQ(toolkit.boxes, c.boxes);
        // Holds for the Save Log case too, because its item is disabled while the list is empty.
        EXPECT_EQ(toolkit.prompts, 0);
    }
}

TEST_F(SaveLogTest, SaveLogWritesTheLinesAsTheyAreOnceTheFileIsChosen) {
    RecordingToolkit toolkit;
    toolkit.lines = kLines;
    toolkit.addedWhilePrompting = "a line of a command that ran while the dialog was up";
    toolkit.chosen = dir_ / "log.txt";
    RunLogCommand(LogCommand::SaveLog, toolkit);
    EXPECT_EQ(toolkit.prompts, 1);
    // Compared with the toolkit's lines after the run, which are the four of kLines and the one
    // added during the prompt.
    EXPECT_EQ(Contents(dir_ / "log.txt"), AllLogText(toolkit.lines));
    EXPECT_EQ(toolkit.lines.size(), kLines.size() + 1);
    EXPECT_TRUE(toolkit.boxes.empty());

    // A dismissed prompt writes nothing and says nothing; a failed write is said in Save Log's box.
    toolkit.chosen.reset();
    RunLogCommand(LogCommand::SaveLog, toolkit);
    EXPECT_TRUE(toolkit.boxes.empty());
    toolkit.chosen = dir_ / "no such folder" / "log.txt";
    RunLogCommand(LogCommand::SaveLog, toolkit);
    // The boxes add up over all three runs, so one box means that only the failed write spoke.
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the box and leaves the path and reason open.
    EXPECT_EQ(toolkit.boxes[0].rfind(std::string(kSaveLogTitle) + ": The log could not be saved to ", 0), 0u)
        << toolkit.boxes[0];
    EXPECT_TRUE(toolkit.clipboard.empty());
}

}  // namespace
}  // namespace tessarin
