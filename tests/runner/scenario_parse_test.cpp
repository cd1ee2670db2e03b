// The scenario reader: what a well-formed file becomes, and for each kind of mistake the one
// line that names its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "runner_fixture.h"

namespace tessarin::test {
namespace {

TEST(ParseScenario, EveryKeyLandsWhereItBelongs) {
    // The values are chosen to differ between neighbouring keys, so one that lands in the wrong
    // field is noticed. Numbers appear both as integers and as "0x..." strings, because a field
    // accepts either form.
    const Scenario s = ParseScenario(R"({
      "description": "all keys",
      "interfaces": [
        { "path": "p0", "vendorId": "0xFFF0", "productId": 16384, "version": "0x0A12",
          "classGuid": "01234567-89AB-CDEF-0123-456789ABCDEF", "flags": "0x80000001",
          "caps": { "Usage": 1, "UsagePage": 2, "InputReportByteLength": 3, "OutputReportByteLength": 4,
                    "FeatureReportByteLength": 5, "NumberLinkCollectionNodes": 6, "NumberInputButtonCaps": 7,
                    "NumberInputValueCaps": 8, "NumberInputDataIndices": 9, "NumberOutputButtonCaps": 10,
                    "NumberOutputValueCaps": 11, "NumberOutputDataIndices": 12, "NumberFeatureButtonCaps": 13,
                    "NumberFeatureValueCaps": 14, "NumberFeatureDataIndices": "0xFFFF" },
          "keyboard": { "config": "0x68", "answer": "00 b1 FF 62" }, "requiredSize": 7,
          "fail": { "CreateFileA": 5 }, "arrivesAfterMs": 200, "leavesAfterMs": "0x384" },
        { "path": "p1" } ],
      "fail": { "SetupDiGetClassDevsA": 13, "SetupDiEnumDeviceInterfaces": { "at": 3, "error": "0x1F" } },
      "keepLastErrorOnSuccess": [ "CloseHandle" ],
      "messages": { "0": "zero", "0x1f": "thirty-one" },
      "actions": [ "write", "read", { "select": { "OptionOSPlatform": 0, "OptionKBType": 6 } },
                   { "clear": "OptionOSPlatform" }, { "plug": { "path": "p2" } }, { "unplug": 2 },
                   { "read": { "duringWait": 2, "do": [ "write", "close" ] } }, "close" ] })",
                                     "all.json");
    // Fatal, because the checks below index both interfaces.
    ASSERT_EQ(s.bus.interfaces.size(), 2u);
    const sim::InterfaceSpec& i0 = s.bus.interfaces[0];
    EXPECT_EQ(i0.path, "p0");
    EXPECT_EQ(i0.vendorId, 0xFFF0);
    // Written as the integer 16384 in the file, which is 0x4000.
    EXPECT_EQ(i0.productId, 0x4000);
    EXPECT_EQ(i0.version, 0x0A12);
    EXPECT_EQ(i0.classGuid.Data1, 0x01234567u);
    EXPECT_EQ(i0.classGuid.Data2, 0x89AB);
    EXPECT_EQ(i0.classGuid.Data3, 0xCDEF);
    // The first three groups of the GUID are read as numbers, while the last two, "0123" and
    // "456789ABCDEF", become eight bytes in the order they are written.
    EXPECT_EQ(std::vector<std::uint8_t>(std::begin(i0.classGuid.Data4), std::end(i0.classGuid.Data4)),
              (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
    // The top bit is set, so a reader that went through a signed 32-bit value would refuse or
    // change this one.
    EXPECT_EQ(i0.flags, 0x80000001u);
    const api::HIDP_CAPS& c = i0.caps;
    // Widened to int so that all fifteen fields compare in one step; 0xFFFF must come out as 65535
    // and not as -1.
    const std::vector<int> caps = {c.Usage,
                                   c.UsagePage,
                                   c.InputReportByteLength,
                                   c.OutputReportByteLength,
                                   c.FeatureReportByteLength,
                                   c.NumberLinkCollectionNodes,
                                   c.NumberInputButtonCaps,
                                   c.NumberInputValueCaps,
                                   c.NumberInputDataIndices,
                                   c.NumberOutputButtonCaps,
                                   c.NumberOutputValueCaps,
                                   c.NumberOutputDataIndices,
                                   c.NumberFeatureButtonCaps,
                                   c.NumberFeatureValueCaps,
                                   c.NumberFeatureDataIndices};
    EXPECT_EQ(caps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFFFF}));
    // "Reserved" is not accepted as a key of "caps", so nothing in a file can fill these fields
    // and they have to stay zero.
    EXPECT_TRUE(std::all_of(std::begin(c.Reserved), std::end(c.Reserved), [](auto v) { return v == 0; }));
    ASSERT_TRUE(i0.keyboard);
    EXPECT_EQ(i0.keyboard->config, 0x68);
    // The file writes "b1" in lower case and "FF" in upper case: both are read, two digits to a
    // byte.
    EXPECT_EQ(i0.keyboard->answer, (std::vector<std::uint8_t>{0x00, 0xB1, 0xFF, 0x62}));
    EXPECT_EQ(i0.requiredSize, 7u);
    EXPECT_EQ(i0.fail.at("CreateFileA").error, 5u);
    EXPECT_EQ(i0.arrivesAfter, std::chrono::milliseconds(200));
    // "0x384" is 3 * 256 + 8 * 16 + 4 = 900 milliseconds.
    EXPECT_EQ(i0.leavesAfter, std::chrono::milliseconds(900));

    // The defaults of an interface that gives only its path.
    const sim::InterfaceSpec& i1 = s.bus.interfaces[1];
    EXPECT_EQ(i1.vendorId, 0);
    // The default for the flags is 1 and not 0, so an interface that gives no "flags" differs from
    // one that gives 0.
    EXPECT_EQ(i1.flags, 1u);
    EXPECT_EQ(i1.classGuid.Data1, sim::kHidGuid.Data1);
    EXPECT_EQ(i1.classGuid.Data2, sim::kHidGuid.Data2);
    EXPECT_EQ(i1.classGuid.Data3, sim::kHidGuid.Data3);
    EXPECT_TRUE(
        std::equal(std::begin(i1.classGuid.Data4), std::end(i1.classGuid.Data4), std::begin(sim::kHidGuid.Data4)));
    // Keys left out stay unset and do not turn into zeros, so the bus can tell "no time given"
    // from a time of 0.
    EXPECT_FALSE(i1.keyboard);
    EXPECT_FALSE(i1.requiredSize);
    EXPECT_FALSE(i1.arrivesAfter);
    EXPECT_FALSE(i1.leavesAfter);

    EXPECT_EQ(s.bus.fail.at("SetupDiGetClassDevsA").error, 13u);
    // A bare number is only the error and leaves `at` empty. The object form used for
    // SetupDiEnumDeviceInterfaces gives both, with "0x1F" read as 31.
    EXPECT_FALSE(s.bus.fail.at("SetupDiGetClassDevsA").at);
    EXPECT_EQ(s.bus.fail.at("SetupDiEnumDeviceInterfaces").error, 31u);
    EXPECT_EQ(s.bus.fail.at("SetupDiEnumDeviceInterfaces").at, 3u);
    EXPECT_EQ(s.bus.keepLastErrorOnSuccess, (std::set<std::string>{"CloseHandle"}));
    // JSON keys are strings, so the error codes are parsed from text: "0" is decimal and "0x1f" is
    // hexadecimal, in lower case here, giving 31.
    EXPECT_EQ(s.bus.messages, (std::map<api::DWORD, std::string>{{0, "zero"}, {31, "thirty-one"}}));

    using K = Action::Kind;
    std::vector<K> kinds;
    for (const Action& a : s.actions) kinds.push_back(a.kind);
    // Only the outer actions are listed; the write and the close inside the second read are kept
    // in its `during`. That inner close does not bar the outer one at the end, since the rule that
    // nothing follows a close looks at one list at a time.
    EXPECT_EQ(kinds, (std::vector<K>{K::Write, K::Read, K::Select, K::Clear, K::Plug, K::Unplug, K::Read, K::Close}));
    // The order of the file is kept: OptionOSPlatform stands first here, although sorting the keys
    // would put OptionKBType before it.
    EXPECT_EQ(s.actions[2].selections,
              (std::vector<std::pair<OptionGroupName, int>>{{OptionGroupName::OptionOSPlatform, 0},
                                                            {OptionGroupName::OptionKBType, 6}}));
    EXPECT_EQ(s.actions[3].group, OptionGroupName::OptionOSPlatform);
    EXPECT_EQ(s.actions[4].plugged->path, "p2");
    // The file lists only interfaces 0 and 1. Index 2 is accepted because the plug just before
    // adds a third one.
    EXPECT_EQ(s.actions[5].interfaceIndex, 2);
    // Waits are counted from 1, and a read has two of them, so this is the last one a read can
    // name.
    EXPECT_EQ(s.actions[6].duringWait, 2);
    ASSERT_EQ(s.actions[6].during.size(), 2u);
    EXPECT_EQ(s.actions[6].during[1].kind, K::Close);
    // An action remembers where it stands in the file, through the command and its "do" list, so
    // that a message raised later, during the run, can still point to it.
    EXPECT_EQ(s.actions[6].during[1].place, "actions[6].read.do[1]");
}

// `message` is the complete text expected: the file's name, the place and the reason, separated by
// ": ". A mistake in the document as a whole has no place, as for "[1, 2]", where the reason
// follows the name directly.
struct BadCase {
    const char* json;
    const char* message;
};

// Each row of the table becomes a test of its own, so one wrong message does not hide the rows
// after it.
class BadScenario : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadScenario, OneLineNamesThePlace) {
    try {
        ParseScenario(GetParam().json, "s.json");
        // Reached only when the parser throws nothing. An exception of another type is not caught
        // here, and googletest reports it as a failure.
        FAIL() << "accepted: " << GetParam().json;
    } catch (const ScenarioError& error) {
        // Compared in full, so rewording a message in the reader means changing its rows here as
        // well.
        EXPECT_EQ(std::string(error.what()), GetParam().message);
        // Checks the table as much as the reader: an expected text with a line break in it would
        // pass the comparison above, but not this.
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
}

// clang-format off
const BadCase kBadCases[] = {
    {R"({"interface": []})", "s.json: interface: unknown key"},
    {R"({"interfaces": [{"path": "a"}, {"path": "b", "caps": {"FeatureReportByteLenght": 65}}]})",
     "s.json: interfaces[1].caps.FeatureReportByteLenght: unknown key"},
    {R"({"interfaces": [{"path": "a", "caps": {"Reserved": 1}}]})", "s.json: interfaces[0].caps.Reserved: unknown key"},
    {R"({"interfaces": [{"path": 5}]})", "s.json: interfaces[0].path: wrong type: expected a string"},
    {R"({"interfaces": [{"vendorId": 1}]})", "s.json: interfaces[0]: missing key \"path\""},
    {R"({"interfaces": {"path": "a"}})", "s.json: interfaces: wrong type: expected an array"},
    {R"({"interfaces": [{"path": "a", "vendorId": 1.5}]})",
     "s.json: interfaces[0].vendorId: wrong type: expected an integer or a \"0x...\" string"},
    {R"({"interfaces": [{"path": "a", "vendorId": "4000"}]})",
     "s.json: interfaces[0].vendorId: not a number: \"4000\" (an integer or a \"0x...\" string)"},
    {R"({"interfaces": [{"path": "a", "vendorId": 65536}]})",
     "s.json: interfaces[0].vendorId: value out of range (0 to 65535)"},
    {R"({"interfaces": [{"path": "a", "productId": "0x10000"}]})",
     "s.json: interfaces[0].productId: value out of range (0 to 65535)"},
    {R"({"interfaces": [{"path": "a", "version": -1}]})", "s.json: interfaces[0].version: value out of range (0 to 65535)"},
    {R"({"interfaces": [{"path": "a", "arrivesAfterMs": -1}]})",
     "s.json: interfaces[0].arrivesAfterMs: time in milliseconds out of range (0 to 86400000)"},
    {R"({"interfaces": [{"path": "a", "leavesAfterMs": 1.5}]})",
     "s.json: interfaces[0].leavesAfterMs: wrong type: expected an integer or a \"0x...\" string"},
    {R"({"interfaces": [{"path": "a", "keyboard": {"config": 256}}]})",
     "s.json: interfaces[0].keyboard.config: value out of range (0 to 255)"},
    {R"({"interfaces": [{"path": "a", "keyboard": {"answer": "00 B"}}]})",
     "s.json: interfaces[0].keyboard.answer: not a byte string: expected two hex digits per byte, blank-separated"},
    {R"({"interfaces": [{"path": "a", "keyboard": {"dropsAfterSave": 1}}]})",
     "s.json: interfaces[0].keyboard.dropsAfterSave: wrong type: expected true or false"},
    {R"({"interfaces": [{"path": "a", "classGuid": "4D1E55B2-F16F-11CF-88CB-00111100003"}]})",
     "s.json: interfaces[0].classGuid: not a GUID: expected the form 4D1E55B2-F16F-11CF-88CB-001111000030"},
    {R"({"fail": {"CreateFileW": 2}})", "s.json: fail.CreateFileW: not a function of ApiDeclarations"},
    {R"({"fail": {"GetLastError": 2}})", "s.json: fail.GetLastError: GetLastError cannot be made to fail or to keep its value"},
    {R"({"fail": {"CreateFileA": {"at": 1, "error": 2}}})",
     "s.json: fail.CreateFileA.at: only SetupDiEnumDeviceInterfaces fails at an index"},
    {R"({"fail": {"SetupDiEnumDeviceInterfaces": {"at": 1}}})",
     "s.json: fail.SetupDiEnumDeviceInterfaces: missing key \"error\""},
    {R"({"fail": {"CreateFileA": "two"}})",
     "s.json: fail.CreateFileA: not a number: \"two\" (an integer or a \"0x...\" string)"},
    {R"({"keepLastErrorOnSuccess": ["CreateFileA", "Sleep"]})",
     "s.json: keepLastErrorOnSuccess[1]: not a function of ApiDeclarations"},
    {R"({"messages": {"abc": "x"}})", "s.json: messages.abc: not an error code: expected a number or \"0x...\""},
    {R"({"messages": {"5": 5}})", "s.json: messages.5: wrong type: expected a string"},
    {R"({"actions": ["open"]})", "s.json: actions[0]: unknown action \"open\" (write, read, close, or an object)"},
    {R"({"actions": ["write", {"write": {}, "read": {}}]})", "s.json: actions[1]: an action object has exactly one key"},
    {R"({"actions": [{"select": {"OptionKBType": 7}}]})",
     "s.json: actions[0].select.OptionKBType: index out of range (0 to 6)"},
    {R"({"actions": [{"select": {"OptionOSPlatform": 3}}]})",
     "s.json: actions[0].select.OptionOSPlatform: index out of range (0 to 2)"},
    {R"({"actions": [{"select": {}}]})", "s.json: actions[0].select: names no group"},
    {R"({"actions": [{"clear": "Frame1"}]})",
     "s.json: actions[0].clear: unknown group \"Frame1\" (OptionKBType or OptionOSPlatform)"},
    {R"({"interfaces": [{"path": "a"}, {"path": "b"}], "actions": [{"unplug": 2}]})",
     "s.json: actions[0].unplug: index out of range (0 to 1)"},
    {R"({"actions": [{"unplug": 0}]})", "s.json: actions[0].unplug: index out of range (the bus has no interface)"},
    {R"({"actions": [{"plug": {"path": "a", "flag": 1}}]})", "s.json: actions[0].plug.flag: unknown key"},
    {R"({"actions": [{"write": {"duringWait": 2, "do": []}}]})",
     "s.json: actions[0].write.duringWait: index out of range (1 to 1)"},
    {R"({"actions": [{"read": {"duringWait": 0, "do": []}}]})",
     "s.json: actions[0].read.duringWait: index out of range (1 to 2)"},
    {R"({"actions": [{"read": {"duringWait": 1}}]})", "s.json: actions[0].read: missing key \"do\""},
    {R"({"actions": [{"read": {"duringWait": 1, "do": [{"write": {"duringWait": 1, "do": []}}]}}]})",
     "s.json: actions[0].read.do[0].write: a command inside a wait is a plain click: write it as \"write\""},
    {R"({"actions": [{"read": {"duringWait": 1, "do": "close"}}]})",
     "s.json: actions[0].read.do: wrong type: expected an array"},
    // Of two equal keys the document would keep the last without a word.
    {R"({"actions": [], "actions": ["close"]})", "s.json: actions: duplicate key"},
    {R"({"interfaces": [{"path": "a"}, {"path": "b", "caps": {"FeatureReportByteLength": 65, "FeatureReportByteLength": 9}}]})",
     "s.json: interfaces[1].caps.FeatureReportByteLength: duplicate key"},
    {R"({"actions": [{"select": {"OptionKBType": 1, "OptionKBType": 2}}]})",
     "s.json: actions[0].select.OptionKBType: duplicate key"},
    {R"({"messages": {"5\n": "a", "5\n": "b"}})", R"(s.json: messages."5\n": duplicate key)"},
    {"[1, 2]", "s.json: wrong type: expected an object"},
    // A number no double holds.
    {R"({"description": 1e400})", "s.json: not valid JSON: parse error at line 1, column 21: number overflow parsing '1e400'"},
    {R"({"interfaces": [{"path": "a", "flags": -1e999}]})",
     "s.json: not valid JSON: parse error at line 1, column 45: number overflow parsing '-1e999'"},
    // What the file says is quoted escaped, so the message stays one line.
    {R"({"inter\nfaces": []})", R"(s.json: "inter\nfaces": unknown key)"},
    {R"({"actions": ["wr\"ite\t"]})", R"(s.json: actions[0]: unknown action "wr\"ite\t" (write, read, close, or an object))"},
    {R"({"actions": [{"clear": "\u0001"}]})",
     R"(s.json: actions[0].clear: unknown group "\u0001" (OptionKBType or OptionOSPlatform))"},
    // The window is gone after a close; a later action would act on nothing.
    {R"({"actions": ["close", {"select": {"OptionKBType": 1}}]})",
     R"(s.json: actions[1]: comes after "close" (actions[0]), when the window is gone)"},
    {R"({"actions": [{"read": {"duringWait": 1, "do": ["close", "write"]}}]})",
     R"(s.json: actions[0].read.do[1]: comes after "close" (actions[0].read.do[0]), when the window is gone)"},
    {"{\n  \"actions\": [\n    \"write\",\n  }",
     "s.json: not valid JSON: parse error at line 4, column 3: syntax error while parsing value - unexpected '}'; "
     "expected '[', '{', or a literal"},
};
// clang-format on

// A case is named by its message without the file's name, in the letters a test name may hold,
// so that ctest shows which mistake failed and it can be rerun by that name. Two cases with one
// message are told apart by a count.
std::string BadCaseName(const ::testing::TestParamInfo<BadCase>& info) {
    const auto nameOf = [](std::string_view message) {
        message.remove_prefix(std::min(message.size(), std::string_view("s.json: ").size()));
        std::string name;
        for (const char c : message) {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (keep)
                name += c;
            else if (!name.empty() && name.back() != '_')
                name += '_';
        }
        while (!name.empty() && name.back() == '_') name.pop_back();
        return name.substr(0, 80);
    };
    std::string name = nameOf(info.param.message);
    int same = 0;
    for (std::size_t i = 0; i < info.index; ++i)
        if (nameOf(kBadCases[i].message) == name) ++same;
    if (same > 0) name += "_" + std::to_string(same + 1);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, BadScenario, ::testing::ValuesIn(kBadCases), BadCaseName);

// Gives the message for a text that is refused, or "accepted", which equals none of the expected
// messages, so a text wrongly let through fails with a readable difference. It takes a std::string
// because its callers build their texts at run time.
std::string ParseError(const std::string& text) {
    try {
        ParseScenario(text, "s.json");
    } catch (const ScenarioError& error) {
        // Copied into the returned string, as the text behind what() does not outlive the
        // exception.
        return error.what();
    }
    return "accepted";
}

// A huge key, value or token is quoted by its beginning and its size, never whole.
TEST(ParseScenario, LongPiecesAreQuotedShort) {
    // 1 << 20 is 1048576, the size the messages name. A piece is cut to its first 32 bytes, and
    // whatever belongs to it counts: with "0x" in front, 30 of the letters are shown and the size
    // is 1048578.
    const std::string megabyte(1 << 20, 'k');
    // The columns follow from the 16 characters of `{"description": `. The opening quote is column
    // 17 and the letters reach 1048593, so the missing quote is noticed at 1048594. The number's
    // 401 digits end at 16 + 401 = 417. The parser's token includes the opening quote, hence 31
    // letters and 1048577 bytes.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {R"({")" + megabyte + R"(": 1})", "s.json: \"" + megabyte.substr(0, 32) + "\"... (1048576 bytes): unknown key"},
        {R"({"actions": [")" + megabyte + R"("]})", "s.json: actions[0]: unknown action \"" + megabyte.substr(0, 32) +
                                                        "\"... (1048576 bytes) (write, read, close, or an object)"},
        {R"({"interfaces": [{"path": "a", "version": "0x)" + megabyte + R"("}]})",
         "s.json: interfaces[0].version: not a number: \"0x" + megabyte.substr(0, 30) +
             "\"... (1048578 bytes) (an integer or a \"0x...\" string)"},
        // The parser's own token: a string that never ends, and a number of 400 digits.
        {R"({"description": ")" + megabyte,
         "s.json: not valid JSON: parse error at line 1, column 1048594: syntax error while parsing value - "
         "invalid string: missing closing quote; last read: '\"" +
             megabyte.substr(0, 31) + "'... (1048577 bytes)"},
        {R"({"description": 1)" + std::string(400, '0') + "}",
         "s.json: not valid JSON: parse error at line 1, column 417: number overflow parsing '1" +
             std::string(31, '0') + "'... (401 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseError(c.text), c.message);
}

// Lists, buses and the texts a log repeats are bounded far above any scenario, so that a small
// file can neither hang the reader nor make a log that no machine holds.
TEST(ParseScenario, ListsBusesAndTextsAreBounded) {
    // Joins `count` copies of `item` with ", " and puts none after the last, since JSON allows no
    // trailing comma.
    auto repeated = [](const std::string& item, int count) {
        std::string list;
        for (int i = 0; i < count; ++i) list += (i > 0 ? ", " : "") + item;
        return list;
    };
    std::string keys;
    // The keys are the numbers 0 to 256, all different, because equal ones would be refused as
    // duplicates and the count would not be what is tested.
    for (int i = 0; i < 257; ++i) keys += (i > 0 ? ", \"" : "\"") + std::to_string(i) + "\": \"\"";
    // Each text is one past its limit. The count is judged before the contents: 257 closes are
    // refused for their number and not for following a close, and the list under "CreateFileA" for
    // its length and not its type. Plugged interfaces count with the listed ones: 200 + 56 = 256
    // fill the bus, so the plug at index 56, the 57th, is the one refused.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {R"({"actions": [)" + repeated(R"("close")", 257) + "]}", "s.json: actions: more than 256 members"},
        {R"({"messages": {)" + keys + "}}", "s.json: messages: more than 256 members"},
        {R"({"interfaces": [{"path": "a", "fail": {"CreateFileA": [)" + repeated("1", 257) + "]}}]}",
         "s.json: interfaces[0].fail.CreateFileA: more than 256 members"},
        {R"({"interfaces": [)" + repeated(R"({"path": "a"})", 200) + R"(], "actions": [)" +
             repeated(R"({"plug": {"path": "b"}})", 56) + R"(, {"plug": {"path": "c"}}]})",
         "s.json: actions[56].plug: the bus holds 256 interfaces already"},
        {R"({"interfaces": [{"path": ")" + std::string(32768, 'p') + R"("}]})",
         "s.json: interfaces[0].path: longer than 32767 bytes (32768)"},
        {R"({"messages": {"5": ")" + std::string(4097, 'm') + R"("}})",
         "s.json: messages.5: longer than 4096 bytes (4097)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseError(c.text), c.message);
    // At the limits, read.
    EXPECT_EQ(ParseScenario(R"({"actions": [)" + repeated(R"("write")", 256) + "]}", "s.json").actions.size(), 256u);
    // The longest path accepted, one byte less than the one refused above.
    EXPECT_EQ(ParseScenario(R"({"interfaces": [{"path": ")" + std::string(32767, 'p') + R"("}]})", "s.json")
                  .bus.interfaces[0]
                  .path.size(),
              32767u);
}

// Brackets that never close are refused at a depth no scenario comes near, before millions of
// empty arrays are built.
TEST(ParseScenario, DeepNestingIsRefused) {
    const std::string refused = "s.json: not valid JSON: nested deeper than 32 arrays and objects";
    // 16 << 20 brackets are 16 MiB, as much as a scenario file may hold. None of them is closed,
    // so the depth has to be noticed while reading and not at the end.
    EXPECT_EQ(ParseError(std::string(16 << 20, '[')), refused);
    // The outer object counts as a level, so with 32 arrays the depth is 33. Here every bracket is
    // closed, which shows that depth alone is enough to refuse a text.
    EXPECT_EQ(ParseError(R"({"description": )" + std::string(32, '[') + std::string(32, ']') + "}"), refused);
    // 32 levels, the object itself one of them, are read (and then refused for what they hold).
    EXPECT_EQ(ParseError(R"({"description": )" + std::string(31, '[') + std::string(31, ']') + "}"),
              "s.json: description: wrong type: expected a string");
}

// A plug earlier in the file makes the next index valid for an unplug, nested actions included.
TEST(ParseScenario, UnplugMayNameAnInterfacePluggedBefore) {
    // The file lists no interfaces, so index 0 exists only through the plug inside the write's
    // wait. The reader counts that plug without knowing whether the wait will take place when the
    // scenario runs.
    const Scenario s = ParseScenario(R"({"actions": [{"write": {"duringWait": 1, "do": [{"plug": {"path": "a"}}]}},
                                                 {"unplug": 0}]})",
                                     "s.json");
    EXPECT_EQ(s.actions[1].interfaceIndex, 0);
}

TEST(RunScenario, BusActionsNeedTheBus) {
    // The unplug is put inside a wait of the second action, behind a plain write, to show that
    // nested actions are looked through before the first one starts.
    const Scenario s = ParseScenario(
        R"({"interfaces": [{"path": "a"}], "actions": ["write", {"read": {"duringWait": 1, "do": [{"unplug": 0}]}}]})",
        "s.json");
    HeadlessSession session(ApiSystemLookup());
    // A null `hooks` stands for a real platform, where there is no simulated bus to plug into or
    // unplug from.
    const RunResult result = RunScenario(s, session, nullptr);
    EXPECT_EQ(result.error, "s.json: actions[1].read.do[0].unplug: not available on a real platform");
    // Without the check ahead of the run, the write would already have filled the log.
    EXPECT_TRUE(result.transcript.log.empty()) << "nothing runs";
}

TEST(RunScenario, WaitThatNeverComesIsNoted) {
    // No keyboard: the Read shows its box and never waits.
    const RunResult result = RunOnSimBus(R"({"actions": [{"read": {"duringWait": 2, "do": ["close"]}}]})");
    // Fatal, because the note is indexed next. A command that makes fewer waits than "duringWait"
    // names is not an error: the run goes on and the note says what was left out.
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_EQ(
        result.notes[0],
        "test.json: actions[0].read.duringWait: the command made 0 settle delay(s), so its \"do\" actions did not run");
    // The scenario's only close was in the "do" list that did not run, so the window is unloaded
    // by the end of the run and not by an action.
    EXPECT_TRUE(result.transcript.unloaded);
    ASSERT_EQ(result.transcript.messageBoxes.size(), 1u);
    // The blanks at both ends belong to the text of the box and are compared too.
    EXPECT_EQ(result.transcript.messageBoxes[0].box.text, " ReadConfiguration Failed ");
}

}  // namespace
}  // namespace tessarin::test
