// The simulated system message table behind FormatMessageA: the built-in English texts, a
// scenario's own texts, the missing-text and fit rules, and the last-error value it leaves.
#include "sim_fixture.h"

namespace tessarin::sim::testing {
namespace {

using MessageTest = SimBusTest;

// Calls FormatMessageA through LookUp, which checks the buffer around the text itself, so the
// tests compare only the count, the text and the last error. A successful lookup leaves the last
// error alone, so tests that check this plant a 2 first. Start with a plan of its own replaces or
// adds texts for single codes.
constexpr api::DWORD kFlags = api::kFormatMessageFromSystem | api::kFormatMessageIgnoreInserts;

// The lookup as the log makes it, into a buffer of `size` characters; the text is what the
// call says it stored.
struct Lookup {
    // Characters without the NUL; 0 means the lookup failed.
    api::DWORD stored;
    std::string text;
    api::DWORD error;
};

Lookup LookUp(api::DWORD code, api::DWORD size = 128) {
    // The eight extra characters are a guard against writes beyond size. They also keep the buffer
    // pointer usable when size is 0.
    std::vector<char> buffer(size + 8, '#');
    const api::DWORD stored = api::FormatMessageA(kFlags, nullptr, code, 0, buffer.data(), size, nullptr);
    // Taken at once, before anything else can change it.
    const api::DWORD error = api::GetLastError();
    EXPECT_EQ(std::string(buffer.begin() + size, buffer.end()), std::string(8, '#')) << "written past the size";
    if (stored == 0) {
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + size), std::string(size, '#')) << "written on failure";
        return {stored, {}, error};
    }
    EXPECT_EQ(buffer[stored], '\0');
    return {stored, std::string(buffer.data(), stored), error};
}

TEST_F(MessageTest, TheBuiltInTextsAreWindowsEnglishEachEndingInCrLf) {
    // The text for 317 keeps its %1 and %2, because the flags tell the call to ignore inserts.
    const std::pair<api::DWORD, std::string> table[] = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {13, "The data is invalid."},
        {31, "A device attached to the system is not functioning."},
        {32, "The process cannot access the file because it is being used by another process."},
        {87, "The parameter is incorrect."},
        {122, "The data area passed to a system call is too small."},
        {259, "No more data is available."},
        {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
        {1167, "The device is not connected."},
        {1784, "The supplied user buffer is not valid for the requested operation."},
    };
    for (const auto& [code, text] : table) {
        LeaveError2();
        const Lookup found = LookUp(code);
        EXPECT_EQ(found.text, text + "\r\n") << code;
        // The line end counts, the NUL does not: "Access is denied." has 17 characters and is
        // reported as 19.
        EXPECT_EQ(found.stored, text.size() + 2) << code;
        EXPECT_EQ(found.error, 2u) << code << ": a successful lookup leaves the value alone";
    }
}

TEST_F(MessageTest, ACodeWithoutATextFailsWith317) {
    // Includes direct neighbours of codes that have a text, such as 1166 beside 1167, so a near
    // match does not count.
    for (api::DWORD code : {3u, 4u, 120u, 1166u, 0xFFFFFFFFu}) {
        const Lookup found = LookUp(code);
        EXPECT_EQ(found.stored, 0u) << code;
        EXPECT_EQ(found.error, 317u) << code;
    }
}

TEST_F(MessageTest, ATextMustFitTheBufferWithItsNulElseTheLookupFailsWith122) {
    const std::string text = "The handle is invalid.\r\n";
    const auto length = static_cast<api::DWORD>(text.size());
    struct Case {
        api::DWORD size;
        api::DWORD stored;
        api::DWORD error;
    };
    // The text has 22 + 2 = 24 characters. Size 25 holds it with its NUL, while 24 is refused as a
    // whole and not cut short.
    for (const Case& c : {Case{length + 1, length, 2}, Case{length + 50, length, 2}, Case{length, 0, 122},
                          Case{1, 0, 122}, Case{0, 0, 122}}) {
        LeaveError2();
        const Lookup found = LookUp(6, c.size);
        EXPECT_EQ(found.stored, c.stored) << c.size;
        EXPECT_EQ(found.error, c.error) << c.size;
    }
}

TEST_F(MessageTest, AScenariosTextsAreStoredExactlyAsGiven) {
    BusSpec plan = ThreeInterfaces();
    // No line end is added to these. With the NUL, 127 characters need 128 and fit, while 128 need
    // 129 and do not.
    plan.messages = {{2, "File gone."}, {4242, "ab"}, {6, std::string(127, 'x')}, {13, std::string(128, 'y')}};
    Start(plan);
    EXPECT_EQ(LookUp(2).text, "File gone.");
    EXPECT_EQ(LookUp(4242).text, "ab");
    EXPECT_EQ(LookUp(6).stored, 127u) << "127 characters and the NUL fill the log's 128";
    const Lookup tooLong = LookUp(13);
    EXPECT_EQ(tooLong.stored, 0u);
    EXPECT_EQ(tooLong.error, 122u);
    EXPECT_EQ(LookUp(0).text, "The operation completed successfully.\r\n") << "the rest of the table stays";
}

TEST_F(MessageTest, OnlySystemLookupsIntoTheCallersBufferAreServed) {
    char buffer[128];
    // The first value lacks the system flag. The second adds 0x100, which in the Windows API asks
    // the call to allocate the buffer. Code 0 has a text, so only the flags can be the reason for
    // the failure.
    for (api::DWORD flags : {api::kFormatMessageIgnoreInserts, kFlags | 0x100u}) {
        EXPECT_EQ(api::FormatMessageA(flags, nullptr, 0, 0, buffer, sizeof buffer, nullptr), 0u) << flags;
        EXPECT_EQ(api::GetLastError(), 87u) << flags;
    }
    // The flags are right here; the null buffer alone causes the error.
    EXPECT_EQ(api::FormatMessageA(kFlags, nullptr, 0, 0, nullptr, 128, nullptr), 0u);
    EXPECT_EQ(api::GetLastError(), 87u);
}

}  // namespace
}  // namespace tessarin::sim::testing
