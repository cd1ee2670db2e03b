// The entries that report operating-system calls: the Result line, the cut of the system's
// text, the 128-character lookup buffer and where LastApiError comes from.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "log/api_result_log.h"
#include "support/recording_controls.h"

namespace tessarin {
namespace {

// A message table and last-error value as a platform would keep them, with the lookup's own
// contract: characters stored without the NUL, 0 and error 122 when the text and its NUL do not
// fit, 0 and error 317 for a code without text.
struct FakeSystem {
    static inline std::map<std::uint32_t, std::string> table;
    static inline std::uint32_t lastError = 0;
    static inline std::uint32_t lookups = 0;

    static std::uint32_t GetLastError() { return lastError; }
    static std::uint32_t FormatMessage(std::uint32_t code, char* buffer, std::uint32_t size) {
        ++lookups;
        const auto it = table.find(code);
        if (it == table.end()) return lastError = 317, 0;
        if (it->second.size() + 1 > size) return lastError = 122, 0;
        std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
        lastError = 0;
        return static_cast<std::uint32_t>(it->second.size());
    }
};

using Lines = test::RecordingList;

class ApiResultLogTest : public testing::Test {
protected:
    void SetUp() override {
        FakeSystem::table = {{0, "The operation completed successfully.\r\n"},
                             {2, "The system cannot find the file specified.\r\n"},
                             {122, "The data area passed to a system call is too small.\r\n"}};
        FakeSystem::lastError = 0;
        FakeSystem::lookups = 0;
    }
    std::string ResultFor(std::uint32_t code) {
        FakeSystem::lastError = code;
        log.TakeLastError();
        log.LogApiResult("Call");
        return list.items.back();
    }

    Lines list;
    ApiResultLog log{list, {&FakeSystem::GetLastError, &FakeSystem::FormatMessage}};
};

TEST_F(ApiResultLogTest, AnEntryIsThreeLinesAndSelectsTheLast) {
    list.AddItem("earlier");
    list.SetListIndex(0);  // the user had selected that line
    FakeSystem::lastError = 2;
    log.TakeLastError();
    log.LogApiResult("CreateFile");
    ASSERT_EQ(list.items.size(), 4u);
    EXPECT_EQ(list.items[1], "");
    EXPECT_EQ(list.items[2], "CreateFile");
    EXPECT_EQ(list.items[3], "  Result = The system cannot find the file specified.");
    EXPECT_EQ(list.index, 3);
    log.AddLine("  value");
    EXPECT_EQ(list.index, 3) << "a value line does not move the selection";
}

TEST_F(ApiResultLogTest, NameIsShownAsGiven) {
    log.LogApiResult(" Result of second call: ");
    EXPECT_EQ(list.items[1], " Result of second call: ");
    log.LogApiResult("");
    EXPECT_EQ(list.items[4], "");
}

TEST_F(ApiResultLogTest, CutsTheLastTwoCharactersOnly) {
    FakeSystem::table[13] = "ab";
    FakeSystem::table[14] = "abc";
    FakeSystem::table[15] = "Line one.\r\nLine two.\r\n";
    FakeSystem::table[16] = "Message 0x%1 not found in file %2.\r\n";
    EXPECT_EQ(ResultFor(13), "  Result = ");
    EXPECT_EQ(ResultFor(14), "  Result = a");
    EXPECT_EQ(ResultFor(15), "  Result = Line one.\r\nLine two.");
    EXPECT_EQ(ResultFor(16), "  Result = Message 0x%1 not found in file %2.");
    EXPECT_EQ(ResultFor(99), "  Result = ") << "a code without text";
}

TEST_F(ApiResultLogTest, LookupBufferHolds127CharactersAndTheNul) {
    FakeSystem::table[20] = std::string(125, 'x') + "\r\n";  // 127 + NUL fits
    FakeSystem::table[21] = std::string(126, 'x') + "\r\n";  // 128 + NUL does not
    EXPECT_EQ(ResultFor(20), "  Result = " + std::string(125, 'x'));
    EXPECT_EQ(ResultFor(21), "  Result = ");
}

TEST_F(ApiResultLogTest, LastApiErrorIsTheLookupsOwnAfterAnEntry) {
    FakeSystem::lastError = 2;
    log.TakeLastError();
    log.LogApiResult("First");
    // No platform call in between: the second entry shows what the first lookup left (0).
    log.LogApiResult("Second");
    EXPECT_EQ(list.items[5], "  Result = The operation completed successfully.");
    EXPECT_EQ(log.LastApiError, 0u);

    // A lookup that fails leaves its own error for the next entry.
    FakeSystem::lastError = 99;
    log.TakeLastError();
    log.LogApiResult("Third");
    log.LogApiResult("Fourth");
    EXPECT_EQ(list.items.back(), "  Result = ") << "317 has no text in this table";
    EXPECT_EQ(FakeSystem::lookups, 4u);
}

}  // namespace
}  // namespace tessarin
