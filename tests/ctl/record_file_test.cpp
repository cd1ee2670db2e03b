// The --record file: RFC 4180 fields and rows, the header once per file, one write per row.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "log/record_file.h"

namespace tessarin::log {
namespace {

namespace fs = std::filesystem;

// Checks the CSV text by itself first, field by field and as a row, and then as the record file
// puts it on disk. The file test opens, appends and reads back, comparing the whole content, so
// that header, row order and line ends are checked together. It works in a directory named by
// process ID that the fixture empties before and removes after it. A last test asks only that the
// host name, which can fill a record's host column, is not empty.
TEST(RecordCsv, FieldsAreQuotedExactlyWhenTheyMustBe) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"", ""},
        {"ZL-A1 Linux (0x20)", "ZL-A1 Linux (0x20)"},
        {"1-2.3", "1-2.3"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" padded ", " padded "},  // blanks are data
        {"'=1+2", "'=1+2"},
        // A device's text that a spreadsheet would run as a formula stays text.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"Клавиатура;tab\t", "Клавиатура;tab\t"},
    };
    // The apostrophe goes in before the quoting is decided: =HYPERLINK("x") gains it at the front,
    // then is wrapped and its inner quotes doubled. Text that already starts with an apostrophe
    // gets no second one, and semicolons and tabs do not cause quoting.
    for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
    // An empty field leaves nothing between its commas, and the row ends in CR LF, not a bare
    // newline.
    EXPECT_EQ(CsvRow({"a", "", "b,c"}), "a,,\"b,c\"\r\n");
}

class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("record-file-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Fills the eleven columns in the order of the header. Only the serial and the reason vary, as
    // the two fields whose quoting the file test exercises.
    static RecordRow Row(std::string serial, std::string reason) {
        return {std::chrono::system_clock::time_point(std::chrono::seconds(1778000430)),  // 2026-05-05T17:00:30Z
                "bench-1",
                std::move(serial),
                "1-2.3",
                "0xFFF0",
                "0x4000",
                "0x0100",
                "ZL-A1 Windows (0x68)",
                "ZL-A1 Linux (0x20)",
                "OK",
                std::move(reason)};
    }
    fs::path dir_;
};

TEST_F(RecordFileTest, TheHeaderComesOnceWhenTheFileIsNewAndEveryRunAppends) {
    const std::string path = Path("bench.csv");
    const std::string header =
        "time,host,serial,port,vendor_id,product_id,version,config_before,config_after,result,reason\r\n";
    const std::string row1 =
        "2026-05-05T17:00:30Z,bench-1,SN-1,1-2.3,0xFFF0,0x4000,0x0100,ZL-A1 Windows (0x68),"
        "ZL-A1 Linux (0x20),OK,written and verified\r\n";
    // The reason holds a CR LF of its own. It stays inside the quotes, so this single record spans
    // two lines of text.
    const std::string row2 =
        "2026-05-05T17:00:30Z,bench-1,\"S,N\",1-2.3,0xFFF0,0x4000,0x0100,ZL-A1 Windows (0x68),"
        "ZL-A1 Linux (0x20),OK,\"it said \"\"no\"\"\r\nthen yes\"\r\n";
    std::string why;
    {
        auto record = RecordFile::Open(path, why);
        ASSERT_TRUE(record) << why;
        EXPECT_EQ(Read(path), "") << "no header before the first row";
        ASSERT_TRUE(record->Append(Row("SN-1", "written and verified"), why)) << why;
        // Read while the record is still open: the row must have reached the file by the time
        // Append returns, not only on close.
        EXPECT_EQ(Read(path), header + row1);
    }
    auto again = RecordFile::Open(path, why);
    ASSERT_TRUE(again) << why;
    ASSERT_TRUE(again->Append(Row("S,N", "it said \"no\"\r\nthen yes"), why)) << why;
    ASSERT_TRUE(again->Append(Row("SN-1", "written and verified"), why)) << why;
    // The second open finds content and adds no header, and neither does its second append.
    EXPECT_EQ(Read(path), header + row1 + row2 + row1);

    // An empty file that a run left, or an operator made, is new.
    std::ofstream(Path("empty.csv")).close();
    auto empty = RecordFile::Open(Path("empty.csv"), why);
    ASSERT_TRUE(empty) << why;
    ASSERT_TRUE(empty->Append(Row("SN-1", "written and verified"), why)) << why;
    EXPECT_EQ(Read(Path("empty.csv")), header + row1);
}

TEST(RecordHost, TheMachineHasAName) { EXPECT_FALSE(LocalHostName().empty()); }

}  // namespace
}  // namespace tessarin::log
