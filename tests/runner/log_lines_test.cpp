// The lines that matter most, spelled out here from the window's and the log's formats rather
// than taken from a program's output, so that a wrong golden cannot hide them.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "runner_fixture.h"

namespace tessarin::test {
namespace {

using Lines = std::vector<std::string>;

// The keyboard carries the vendor ID this build looks for; the mouse one beside it.
constexpr unsigned kMouseVendor = TargetVendorId ^ 1u;

// `format` must take exactly one unsigned argument, since a format passed at run time is not
// checked against `value`. For 7, "0x%04X" gives "0x0007" and "%X" gives "7". The buffer leaves
// room for 15 characters and the NUL.
std::string Hex(unsigned value, const char* format) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// `json` with "$VENDOR" and "$MOUSE_VENDOR" replaced by the two IDs.
std::string WithVendors(std::string json) {
    // The order of the two names does not matter: "$VENDOR" is not contained in "$MOUSE_VENDOR",
    // where the word follows "_" and not "$". Searching again from the start after a replacement
    // still ends, because the hexadecimal text put in holds no "$".
    for (const auto& [name, value] : {std::pair<std::string, unsigned>{"$MOUSE_VENDOR", kMouseVendor},
                                      std::pair<std::string, unsigned>{"$VENDOR", TargetVendorId}})
        for (auto at = json.find(name); at != std::string::npos; at = json.find(name))
            json.replace(at, name.size(), Hex(value, "0x%04X"));
    return json;
}

// The log writes an ID in hexadecimal without leading zeros.
const std::string kVendorLine = "  Vendor ID: " + Hex(TargetVendorId, "%X");
// Expected twice: for the mouse itself, and for the locked interface after it, whose own
// attributes are never read.
const std::string kMouseVendorLine = "  Vendor ID: " + Hex(kMouseVendor, "%X");

// A mouse, an interface whose open is refused, and the keyboard with every capability distinct.
constexpr std::string_view kThreeInterfaces = R"({
  "interfaces": [
    { "path": "\\\\?\\hid#mouse", "vendorId": "$MOUSE_VENDOR", "productId": 1, "version": "0x0A12", "flags": 2 },
    { "path": "\\\\?\\hid#locked", "vendorId": 7, "productId": 8, "fail": { "CreateFileA": 5 } },
    { "path": "\\\\?\\hid#kb", "vendorId": "$VENDOR", "productId": "0x4000", "version": "0x0100",
      "keyboard": { "config": "0x62" },
      "caps": { "Usage": 6, "UsagePage": 1, "InputReportByteLength": 9, "OutputReportByteLength": 2,
                "FeatureReportByteLength": 65, "NumberLinkCollectionNodes": 3, "NumberInputButtonCaps": 4,
                "NumberInputValueCaps": 5, "NumberInputDataIndices": 173, "NumberOutputButtonCaps": 7,
                "NumberOutputValueCaps": 8, "NumberOutputDataIndices": 11, "NumberFeatureButtonCaps": 12,
                "NumberFeatureValueCaps": 13, "NumberFeatureDataIndices": "0x8000" } } ],
  "actions": [ "write", { "select": { "OptionKBType": 0, "OptionOSPlatform": 0 } }, "read" ] })";

// googletest builds a new fixture for each test, so the scenario runs afresh every time and no
// test depends on the log another one left.
class LogLines : public ::testing::Test {
protected:
    void SetUp() override {
        const RunResult result = RunOnSimBus(WithVendors(std::string(kThreeInterfaces)));
        // A fatal failure in SetUp skips the test body, so a scenario that was refused is reported
        // here once and not as a series of wrong lines.
        ASSERT_EQ(result.error, "");
        t_ = result.transcript;
    }

    // The lines from `first` on, as many as `want` holds.
    Lines Slice(std::size_t first, std::size_t count) const {
        // A log too short for the slice yields an empty list, so the comparison fails against the
        // whole expected block instead of reading past the end.
        if (first + count > t_.log.size()) return {};
        return Lines(t_.log.begin() + static_cast<std::ptrdiff_t>(first),
                     t_.log.begin() + static_cast<std::ptrdiff_t>(first + count));
    }

    // Compares whole lines, so "CreateFile" does not match a line that merely contains it. A
    // missing line gives the log's size, and a search starting there finds nothing either, which
    // lets calls be nested without a check between them.
    std::size_t IndexOf(const std::string& line, std::size_t from = 0) const {
        for (std::size_t i = from; i < t_.log.size(); ++i)
            if (t_.log[i] == line) return i;
        return t_.log.size();
    }

    Transcript t_;
};

const std::string kOk = "  Result = The operation completed successfully.";

// The record sizes the search writes and shows: 28 and 5 in the 32-bit layout (also that of
// the simulated platform), the platform's own on 64-bit Windows.
#ifdef _WIN64
const std::string kInterfaceDataSize = "32";
// A 4-byte size and one character make 5 bytes; alignment to 8 in the 64-bit layout rounds that
// up.
const std::string kDetailHeaderSize = "8";
#else
// 4 bytes of size, 16 of GUID, 4 of flags and a pointer-sized reserved field: 4 + 16 + 4 + 4 = 28,
// or 32 where a pointer takes 8.
const std::string kInterfaceDataSize = "28";
const std::string kDetailHeaderSize = "5";
#endif

TEST_F(LogLines, SearchOpensWithTheGuidAndTheSet) {
    // A block is an empty line, the function's name and its result, then any details. The GUID's
    // last eight bytes are two digits each with a blank after every one, so the line ends in a
    // blank.
    const Lines want = {
        "", "GetHidGuid",       kOk, "  GUID for system HIDs: 4D1E55B2-F16F-11CF-88 CB 00 11 11 00 00 30 ",
        "", "SetupDiClassDevs", kOk};
    EXPECT_EQ(Slice(0, want.size()), want);
}

TEST_F(LogLines, OneInterfaceBlockLineByLine) {
    const Lines want = {
        "", "SetupDiEnumDeviceInterfaces", kOk, "  DeviceInfoSet for device #0: ", "  cbSize = " + kInterfaceDataSize,
        "  InterfaceClassGuid.Data1 = 4D1E55B2", "  InterfaceClassGuid.Data2 = F16F",
        "  InterfaceClassGuid.Data3 = 11CF", "  Flags = 2", "", "SetupDiGetDeviceInterfaceDetail",
        "  Result = The data area passed to a system call is too small.", "  (OK to say too small)",
        // 4 + the 13 characters of the path + its NUL
        "  Required buffer size for the data: 18", "", " Result of second call: ", kOk,
        "  MyDeviceInterfaceDetailData.cbSize: " + kDetailHeaderSize, "  Device pathname: ", "    \\\\?\\hid#mouse", "",
        "CreateFile", kOk, "  Returned handle: 100h", "", "HidD_GetAttributes", kOk,
        "  HIDD_ATTRIBUTES structure filled without error.", "  Structure size: 12", kMouseVendorLine,
        "  Product ID: 1", "  Version Number: A12", "", "CloseHandle", kOk};
    // Index 7 is the first line after the seven that the search opens with, at 0 to 6. If that
    // opening grows or shrinks, this number has to follow.
    EXPECT_EQ(Slice(7, want.size()), want);
}

TEST_F(LogLines, FailedOpenShowsTheInvalidHandleAndThePreviousIds) {
    // The search starts from the locked path because the mouse's block has a "CreateFile" line
    // too, and comes first.
    const std::size_t createFile = IndexOf("CreateFile", IndexOf("    \\\\?\\hid#locked"));
    // The scenario gives this interface the IDs 7 and 8, but with an invalid handle the attributes
    // are not filled, so the mouse's vendor, product 1 and version A12 are still shown.
    const Lines want = {"CreateFile", "  Result = Access is denied.", "  Returned handle: FFFFFFFFh", "",
                        "HidD_GetAttributes", "  Result = The handle is invalid.",
                        "  Error in filling HIDD_ATTRIBUTES structure.", "  Structure size: 12", kMouseVendorLine,
                        "  Product ID: 1", "  Version Number: A12", "",
                        // No close was needed: the entry shows what the previous entry's lookup left.
                        "CloseHandle", "  Result = The handle is invalid.", "", "SetupDiEnumDeviceInterfaces"};
    EXPECT_EQ(Slice(createFile, want.size()), want);
}

TEST_F(LogLines, KeyboardFoundThenTheCapabilityBlock) {
    const std::size_t detected = IndexOf("  My device detected");
    // Has to come before the subtraction below: a line that was not found would give the log's
    // size, and the four lines before that belong to something else.
    ASSERT_LT(detected, t_.log.size());
    EXPECT_EQ(Slice(detected - 4, 4),
              (Lines{"  Structure size: 12", kVendorLine, "  Product ID: 4000", "  Version Number: 100"}));
    // Since the fifteen capability values all differ, two fields printed in each other's place
    // would show. The last one is 0x8000, printed as a signed 16-bit number: 32768 - 65536 =
    // -32768.
    const Lines want = {"  My device detected",
                        "",
                        "DestroyDeviceInfoList",
                        kOk,
                        "",
                        "HidD_GetPreparsedData",
                        kOk,
                        "",
                        "HidP_GetCaps",
                        kOk,
                        "  Usage: 6",
                        "  Usage Page: 1",
                        "  Input Report Byte Length: 9",
                        "  Output Report Byte Length: 2",
                        "  Feature Report Byte Length: 65",
                        "  Number of Link Collection Nodes: 3",
                        "  Number of Input Button Caps: 4",
                        "  Number of Input Value Caps: 5",
                        "  Number of Input Data Indices: 173",
                        "  Number of Output Button Caps: 7",
                        "  Number of Output Value Caps: 8",
                        "  Number of Output Data Indices: 11",
                        "  Number of Feature Button Caps: 12",
                        "  Number of Feature Value Caps: 13",
                        "  Number of Feature Data Indices: -32768",
                        "",
                        "HidD_FreePreparsedData",
                        kOk};
    EXPECT_EQ(Slice(detected, want.size()), want);
}

TEST_F(LogLines, TransfersShowThreeLinesEachAndTheLastDump) {
    // The transfers begin two lines further on, after this name and its result.
    const std::size_t free = IndexOf("HidD_FreePreparsedData");
    const Lines transfer = {"  Feature Report Byte Length: 65", " Report ID: 0", " Feature Report Data:"};
    Lines want;
    for (int k = 0; k < 3; ++k)
        want.insert(want.end(), transfer.begin(), transfer.end());  // write, read's send, receive
    want.insert(want.end(), {"", "CloseHandle (HIDHandle)", kOk});
    EXPECT_EQ(Slice(free + 2, want.size()), want);
    // Nothing may follow the closing of the handle: nine transfer lines and three closing lines
    // end the log.
    EXPECT_EQ(free + 2 + want.size(), t_.log.size());
    EXPECT_EQ(t_.selectedLogIndex, static_cast<int>(t_.log.size()) - 1);

    // The receive's dump: report bytes 1 to 64, the stored "ZL-B4" for "Windows" in byte 3.
    std::string dump = "B1 FF 68 ";
    // Bytes 4 to 64 are 61 zeros, written as a single digit each, unlike the padded bytes of the
    // GUID line.
    for (int k = 4; k <= 64; ++k) dump += "0 ";
    EXPECT_EQ(t_.textMsg, dump);
    // The select between the write and the read set both groups to 0, so 6 and 2 must come from
    // the answer received.
    EXPECT_EQ(t_.kbType, 6);
    EXPECT_EQ(t_.osPlatform, 2);
    EXPECT_TRUE(t_.messageBoxes.empty());
}

TEST(LogLinesOfAWrite, DumpOfTheDefaultRequest) {
    const RunResult result =
        RunOnSimBus(WithVendors(R"({ "interfaces": [ { "path": "kb", "vendorId": "$VENDOR", "productId": "0x4000",
        "caps": { "FeatureReportByteLength": 65 }, "keyboard": {} } ], "actions": [ "write" ] })"));
    std::string dump = "A1 FF 68 10 4 2 3 ";
    // The seven bytes above are 1 to 7, so 57 zeros remain up to byte 64. Byte 0, the report ID,
    // is left out of the dump.
    for (int k = 8; k <= 64; ++k) dump += "0 ";
    EXPECT_EQ(result.transcript.textMsg, dump);
    ASSERT_TRUE(result.transcript.bus);
    // A write sends one report and receives none, whereas a read adds a second transfer.
    ASSERT_EQ(result.transcript.bus->featureReports.size(), 1u);
    const auto& sent = result.transcript.bus->featureReports[0];
    EXPECT_TRUE(sent.set && sent.ok);
    ASSERT_EQ(sent.bytes.size(), 65u);
    // The same bytes as in the dump, now with the report ID 0 in front, which makes 65 in all.
    EXPECT_EQ(std::vector<std::uint8_t>(sent.bytes.begin(), sent.bytes.begin() + 8),
              (std::vector<std::uint8_t>{0x00, 0xA1, 0xFF, 0x68, 0x10, 0x04, 0x02, 0x03}));
    // The keyboard has stored byte 3 of the request.
    EXPECT_EQ(result.transcript.bus->keyboards.at(0).config, 0x68);
}

}  // namespace
}  // namespace tessarin::test
