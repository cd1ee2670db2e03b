// The golden transcripts: every scenario of tests/data/scenarios run headless on the simulated
// bus and compared whole with its NAME.transcript.json; and every line of every golden checked
// against the forms that the log, the dump and the report may take, so that a golden cannot
// bless a malformed line. An intended change: tests/runner/regenerate-golden.sh, then review.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <vector>

#include <nlohmann/json.hpp>

#include "runner_fixture.h"

namespace tessarin::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ScenarioNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ScenarioDir())) {
        const std::string file = entry.path().filename().string();
        const std::string suffix = ".json";
        if (file.size() <= suffix.size() || !file.ends_with(suffix) || file.ends_with(".transcript.json")) continue;
        names.push_back(file.substr(0, file.size() - suffix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines that differ, from a longest common subsequence; enough for transcripts of a few
// hundred lines.
std::string LineDiff(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    const std::size_t n = want.size(), m = got.size();
    std::vector<std::vector<std::uint32_t>> common(n + 1, std::vector<std::uint32_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i][j] = want[i] == got[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    std::string out;
    int shown = 0;
    std::size_t i = 0, j = 0;
    while ((i < n || j < m) && shown < 60) {
        if (i < n && j < m && want[i] == got[j]) {
            ++i, ++j;
        } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
            out += "  - line " + std::to_string(i + 1) + ": " + want[i] + "\n";
            ++i, ++shown;
        } else {
            out += "  + line " + std::to_string(j + 1) + ": " + got[j] + "\n";
            ++j, ++shown;
        }
    }
    if (shown == 60) out += "  ...\n";
    return out;
}

// The goldens show the record sizes of the 32-bit layout; a 64-bit Windows build writes its
// own sizes in those two lines, and every other line stays the same.
std::string ForThisPlatform(std::string golden) {
    const std::pair<std::string, std::string> sizes[] = {
        {"\"  cbSize = 28\"", "\"  cbSize = " + std::to_string(sizeof(api::SP_DEVICE_INTERFACE_DATA)) + "\""},
        {"\"  MyDeviceInterfaceDetailData.cbSize: 5\"",
         "\"  MyDeviceInterfaceDetailData.cbSize: " + std::to_string(sizeof(api::SP_DEVICE_INTERFACE_DETAIL_DATA_A)) +
             "\""}};
    for (const auto& [from, to] : sizes)
        for (auto at = golden.find(from); at != std::string::npos; at = golden.find(from, at + to.size()))
            golden.replace(at, from.size(), to);
    return golden;
}

// The goldens are written for the placeholder vendor ID.
bool GoldenPlatform(std::string& why) {
    if (TargetVendorId != 0xFFF0) {
        why = "the goldens are written for TESSARIN_TARGET_VENDOR_ID 0xFFF0";
        return false;
    }
    return true;
}

class GoldenTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTranscript, MatchesWhole) {
    std::string why;
    if (!GoldenPlatform(why)) GTEST_SKIP() << why;
    const std::string name = GetParam();
    const fs::path golden = ScenarioDir() / (name + ".transcript.json");
    ASSERT_TRUE(fs::exists(golden)) << "no golden for " << name
                                    << ": review the output, then tests/runner/regenerate-golden.sh BUILD_DIR " << name;

    const RunResult result = RunOnSimBus(ParseScenario(ReadText(ScenarioDir() / (name + ".json")), name + ".json"));
    ASSERT_EQ(result.error, "");
    EXPECT_TRUE(result.notes.empty()) << result.notes.front();
    const std::string actual = TranscriptJson(result.transcript);
    const std::string expected = ForThisPlatform(ReadText(golden));
    EXPECT_TRUE(actual == expected) << name << ".transcript.json differs (- golden, + now):\n"
                                    << LineDiff(Lines(expected), Lines(actual));
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenTranscript, ::testing::ValuesIn(ScenarioNames()), TestName);

// Every form a line of lstResults may take: the entries, the value lines of the search, the
// capability query and the transfers, and this implementation's lines for refused cases.
const std::vector<std::regex>& LineForms() {
    const std::string hex4 = "(0|[1-9A-F][0-9A-F]{0,3})";
    const std::string hex8 = "(0|[1-9A-F][0-9A-F]{0,7})";
    const std::string dec = "(0|-?[1-9][0-9]*)";
    static const std::vector<std::regex> forms = [&] {
        std::vector<std::string> f = {
            "",
            "GetHidGuid|SetupDiClassDevs|SetupDiEnumDeviceInterfaces|SetupDiGetDeviceInterfaceDetail",
            " Result of second call: |CreateFile|HidD_GetAttributes|CloseHandle|DestroyDeviceInfoList",
            "HidD_GetPreparsedData|HidP_GetCaps|HidD_FreePreparsedData|CloseHandle \\(HIDHandle\\)",
            // The text as the lookup gave it, line breaks and blanks included, without its CR LF.
            "  Result = (?![\\s\\S]*\\r\\n$)[\\s\\S]*",
            "  GUID for system HIDs: " + hex8 + "-" + hex4 + "-" + hex4 + "-([0-9A-F]{2} ){8}",
            "  DeviceInfoSet for device #(0|[1-9][0-9]*): ",
            "  cbSize = 28",
            "  InterfaceClassGuid.Data1 = " + hex8,
            "  InterfaceClassGuid.Data2 = " + hex4,
            "  InterfaceClassGuid.Data3 = " + hex4,
            "  Flags = " + hex8,
            "  \\(OK to say too small\\)",
            "  Required buffer size for the data: " + dec,
            "  No usable size for the detail record: interface passed over\\.",
            "  MyDeviceInterfaceDetailData.cbSize: 5",
            "  Device pathname: ",
            "    [^\\r\\n]*",
            "  Returned handle: " + hex8 + "h",
            "  HIDD_ATTRIBUTES structure filled without error\\.",
            "  Error in filling HIDD_ATTRIBUTES structure\\.",
            "  Structure size: 12",
            "  (Vendor ID|Product ID|Version Number): " + hex4,
            "  My device detected",
            " Device not found\\.",
            "  No preparsed data: the capabilities were not read\\.",
            "  (Usage|Usage Page): " + hex4,
            "  (Input|Output|Feature) Report Byte Length: " + dec,
            "  Number of Link Collection Nodes: " + dec,
            "  Number of (Input|Output|Feature) (Button Caps|Value Caps|Data Indices): " + dec,
            "  Feature Report Byte Length " + dec + " leaves no room for the report ID: transfer refused\\.",
            "  Feature Report Byte Length " + dec + " is longer than the 65-byte report buffer: transfer refused\\.",
            " Report ID: (0|[1-9][0-9]{0,2})",
            " Feature Report Data:",
        };
        std::vector<std::regex> compiled;
        for (const auto& form : f) compiled.emplace_back(form);
        return compiled;
    }();
    return forms;
}

bool IsEntryName(const std::string& line) {
    static const std::regex names(
        "GetHidGuid|SetupDiClassDevs|SetupDiEnumDeviceInterfaces|SetupDiGetDeviceInterfaceDetail| Result of second "
        "call: |CreateFile|HidD_GetAttributes|CloseHandle|DestroyDeviceInfoList|HidD_GetPreparsedData|HidP_GetCaps|"
        "HidD_FreePreparsedData|CloseHandle \\(HIDHandle\\)");
    return std::regex_match(line, names);
}

TEST(GoldenTranscripts, EveryLineHasOneOfTheLogsForms) {
    for (const std::string& name : ScenarioNames()) {
        const fs::path golden = ScenarioDir() / (name + ".transcript.json");
        if (!fs::exists(golden)) continue;  // MatchesWhole reports it
        SCOPED_TRACE(name);
        const auto t = nlohmann::json::parse(ReadText(golden));
        const std::vector<std::string> log = t.at("log");
        for (std::size_t i = 0; i < log.size(); ++i) {
            const std::string& line = log[i];
            const bool known = std::any_of(LineForms().begin(), LineForms().end(),
                                           [&](const std::regex& form) { return std::regex_match(line, form); });
            EXPECT_TRUE(known) << "line " << i << " has no form of the log: \"" << line << "\"";
            // An entry is an empty line, its name and its Result line; no other line is empty.
            if (line.empty()) {
                ASSERT_LT(i + 2, log.size()) << "entry cut short at line " << i;
                EXPECT_TRUE(IsEntryName(log[i + 1])) << "line " << i + 1 << ": \"" << log[i + 1] << "\"";
                EXPECT_TRUE(log[i + 2].starts_with("  Result = ")) << "line " << i + 2 << ": \"" << log[i + 2] << "\"";
            }
            if (line.starts_with("  Result = ")) {
                EXPECT_TRUE(i >= 2 && log[i - 2].empty()) << "line " << i;
            }
            if (line.starts_with("    ")) {
                EXPECT_EQ(log.at(i - 1), "  Device pathname: ") << "line " << i;
            }
        }
        // Every command ends on the newest line, and so does the entry of the last close.
        if (!log.empty()) {
            EXPECT_EQ(t.at("selectedLogIndex").get<std::size_t>(), log.size() - 1);
        }
        EXPECT_TRUE(std::regex_match(t.at("textMsg").get<std::string>(), std::regex("((0|[1-9A-F][0-9A-F]?) )*")));
        EXPECT_TRUE(
            std::regex_match(t.at("configReport").get<std::string>(), std::regex("[0-9A-F]{2}( [0-9A-F]{2}){64}")));
        for (const auto& box : t.at("messageBoxes")) {
            EXPECT_EQ(box.at("title"), "Error Message");
            EXPECT_EQ(box.at("buttons"), nlohmann::json::array({"OK"}));
            EXPECT_EQ(box.at("icon"), "none");
            const std::string text = box.at("text");
            EXPECT_TRUE(text == " WriteConfiguration Failed " || text == " ReadConfiguration Failed " ||
                        text == " Read OSPlatformand & KeyboardType Failed ")
                << text;
        }
        EXPECT_EQ(t.at("openHandles"), 0);
        EXPECT_EQ(t.at("violations"), nlohmann::json::array());
        EXPECT_EQ(t.at("unloaded"), true);
    }
}

}  // namespace
}  // namespace tessarin::test
