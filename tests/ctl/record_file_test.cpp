// The --record file: RFC 4180 fields and rows, the header once per file, one write per row.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "log/record_file.h"

namespace tessarin::log {
namespace {

namespace fs = std::filesystem;

// The rule the README shows: control characters escaped as on the terminal, a formula kept as
// text by an apostrophe, a number or a date kept as text by ="TEXT", RFC 4180 quoting after.
TEST(RecordCsv, FieldsAreQuotedExactlyWhenTheyMustBe) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"", ""},
        {"ZL-A1 Linux (0x20)", "ZL-A1 Linux (0x20)"},
        {"SN-0042", "SN-0042"},
        {"0xFFF0", "0xFFF0"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {" padded ", " padded "},  // blanks are data
        {"Клавиатура;é", "Клавиатура;é"},
        // No control character reaches a terminal or splits a row.
        {"two\nlines", "two\\nlines"},
        {"cr\r", "cr\\r"},
        {"tab\t", "tab\\t"},
        {"evil\x1b[31m\x07", "evil\\u001B[31m\\u0007"},
        {"c1 \xc2\x9b", "c1 \\xC2\\x9B"},
        {"bad \xff", "bad \\xFF"},
        {"a\nb,c", "\"a\\nb,c\""},
        // A text a spreadsheet would run keeps an apostrophe before it.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+cmd", "'+cmd"},
        {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"'=1+2", "'=1+2"},
        {"\t=1", "\\t=1"},  // escaped, it no longer begins with the tab
        // A text a spreadsheet would turn into a number, a sum or a date stays that text.
        {"00012345", "\"=\"\"00012345\"\"\""},
        {"1E5", "\"=\"\"1E5\"\"\""},
        {"12345", "\"=\"\"12345\"\"\""},
        {"-2+3", "\"=\"\"-2+3\"\"\""},
        {"+1", "\"=\"\"+1\"\"\""},
        {"=1+2", "\"=\"\"=1+2\"\"\""},
        {"1-2.3", "\"=\"\"1-2.3\"\"\""},
        {"10:20", "\"=\"\"10:20\"\"\""},
        {"1.0.0", "\"=\"\"1.0.0\"\"\""},
        {"E", "E"},
        {"-", "'-"},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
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
    static RecordRow Row(std::string serial, std::string reason) {
        RecordRow row;
        row.at = std::chrono::system_clock::time_point(std::chrono::seconds(1778000430));  // 2026-05-05T17:00:30Z
        row.host = "bench-1";
        row.serial = std::move(serial);
        row.port = "1-2.3";
        row.vendorId = "0xFFF0";
        row.productId = "0x4000";
        row.version = "0x0100";
        row.configBefore = "ZL-A1 Windows (0x68)";
        row.configAfter = "ZL-A1 Linux (0x20)";
        row.result = "OK";
        row.reason = std::move(reason);
        row.programVersion = "1.0.0";
        row.target = "ZL-A1 Linux (0x20)";
        row.verified = true;
        return row;
    }
    fs::path dir_;
};

const std::string kHeader =
    "time,host,serial,port,vendor_id,product_id,version,config_before,config_after,result,reason,program_version,"
    "target_config,verified\r\n";
const std::string kRow1 =
    "2026-05-05T17:00:30Z,bench-1,SN-1,\"=\"\"1-2.3\"\"\",0xFFF0,0x4000,0x0100,ZL-A1 Windows (0x68),"
    "ZL-A1 Linux (0x20),OK,written and verified,\"=\"\"1.0.0\"\"\",ZL-A1 Linux (0x20),yes\r\n";

TEST_F(RecordFileTest, TheHeaderComesOnceWhenTheFileIsNewAndEveryRunAppends) {
    const std::string path = Path("bench.csv");
    const std::string row2 =
        "2026-05-05T17:00:30Z,bench-1,\"S,N\",\"=\"\"1-2.3\"\"\",0xFFF0,0x4000,0x0100,ZL-A1 Windows (0x68),"
        "ZL-A1 Linux (0x20),OK,\"it said \"\"no\"\"\\r\\nthen yes\",\"=\"\"1.0.0\"\"\",ZL-A1 Linux (0x20),yes\r\n";
    std::string why;
    {
        auto record = RecordFile::Open(path, why);
        ASSERT_TRUE(record) << why;
        EXPECT_EQ(Read(path), "") << "no header before the first row";
        ASSERT_TRUE(record->Append(Row("SN-1", "written and verified"), why)) << why;
        EXPECT_EQ(Read(path), kHeader + kRow1);
    }
    auto again = RecordFile::Open(path, why);
    ASSERT_TRUE(again) << why;
    ASSERT_TRUE(again->Append(Row("S,N", "it said \"no\"\r\nthen yes"), why)) << why;
    ASSERT_TRUE(again->Append(Row("SN-1", "written and verified"), why)) << why;
    EXPECT_EQ(Read(path), kHeader + kRow1 + row2 + kRow1);

    // An empty file that a run left, or an operator made, is new; a file emptied after the
    // open gets its header too, as the look at the size is made for each row.
    std::ofstream(Path("empty.csv")).close();
    auto empty = RecordFile::Open(Path("empty.csv"), why);
    ASSERT_TRUE(empty) << why;
    ASSERT_TRUE(empty->Append(Row("SN-1", "written and verified"), why)) << why;
    std::ofstream(Path("empty.csv"), std::ios::trunc).close();
    ASSERT_TRUE(empty->Append(Row("SN-1", "written and verified"), why)) << why;
    EXPECT_EQ(Read(Path("empty.csv")), kHeader + kRow1);
}

// A last line left without its line end (a program that wrote a partial row, an editor) gets
// one before the next row, which would otherwise be glued to it.
TEST_F(RecordFileTest, ARowNeverGetsGluedToALineWithoutItsEnd) {
    const std::pair<std::string, std::string> cases[] = {
        {kHeader + "torn,row", kHeader + "torn,row\r\n" + kRow1},
        {kHeader + "cr only\r", kHeader + "cr only\r\n" + kRow1},
        {kHeader + "lf only\n", kHeader + "lf only\n" + kRow1},
        {kHeader, kHeader + kRow1},
    };
    for (const auto& [before, after] : cases) {
        const std::string path = Path("torn.csv");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
        std::string why;
        auto record = RecordFile::Open(path, why);
        ASSERT_TRUE(record) << why;
        ASSERT_TRUE(record->Append(Row("SN-1", "written and verified"), why)) << why;
        EXPECT_EQ(Read(path), after) << before;
    }
}

// A row that does not fit (a file size limit stands in for a full disk: the write is cut
// short, then refused) is taken back whole, and says why.
TEST_F(RecordFileTest, ARowThatDoesNotFitIsTakenBack) {
    const std::string path = Path("full.csv");
    const std::string before = kHeader + kRow1;
    std::ofstream(path, std::ios::binary) << before;
    std::string why;
    auto record = RecordFile::Open(path, why);
    ASSERT_TRUE(record) << why;
    // In a child: the limit and the ignored signal are the process's.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{before.size() + 10, before.size() + 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string reason;
        const bool appended = record->Append(Row("SN-2", "written and verified"), reason);
        _exit(!appended && reason == "cannot be written: File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the append failed with the system's reason";
    EXPECT_EQ(Read(path), before) << "nothing of the row is left";
    ASSERT_TRUE(record->Append(Row("SN-1", "written and verified"), why)) << why;
    EXPECT_EQ(Read(path), before + kRow1);
}

// Processes appending to one new record at once: one header, every row whole, none lost.
TEST_F(RecordFileTest, RunsSharingARecordLoseNothing) {
    constexpr int kProcesses = 3, kRows = 100;
    const std::string path = Path("shared.csv");
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string why;
            auto record = RecordFile::Open(path, why);
            bool all = record.has_value();
            for (int r = 0; all && r < kRows; ++r)
                all = record->Append(Row("P" + std::to_string(p) + "-" + std::to_string(r), "ok"), why);
            _exit(all ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream text(Read(path));
    std::set<std::string> serials;
    int headers = 0, rows = 0;
    for (std::string line; std::getline(text, line);) {
        ASSERT_EQ(line.back(), '\r') << line;
        if (line + "\n" == kHeader) {
            ++headers;
            continue;
        }
        ++rows;
        serials.insert(line.substr(29, line.find(',', 29) - 29));
    }
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(rows, kProcesses * kRows);
    EXPECT_EQ(serials.size(), static_cast<std::size_t>(kProcesses * kRows)) << "each row once";
}

TEST(RecordHost, TheMachineHasAName) { EXPECT_FALSE(LocalHostName().empty()); }

}  // namespace
}  // namespace tessarin::log
