// Every platform function made to fail in turn, on the whole bus and on the keyboard's
// interface alone, under a Write, a Read and a close: the window must survive, break no
// contract of the platform, leave nothing open, and report each call with its own entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "runner_fixture.h"

namespace tessarin::test {
namespace {

// The entry names that may follow each reported call. Feature transfers make no entry, and
// the lookup (FormatMessageA) is part of every entry.
const std::map<std::string, std::set<std::string>>& EntryNames() {
    static const std::map<std::string, std::set<std::string>> names = {
        {"HidD_GetHidGuid", {"GetHidGuid"}},
        {"SetupDiGetClassDevsA", {"SetupDiClassDevs"}},
        {"SetupDiEnumDeviceInterfaces", {"SetupDiEnumDeviceInterfaces"}},
        {"SetupDiGetDeviceInterfaceDetailA", {"SetupDiGetDeviceInterfaceDetail", " Result of second call: "}},
        {"CreateFileA", {"CreateFile"}},
        {"HidD_GetAttributes", {"HidD_GetAttributes"}},
        {"CloseHandle", {"CloseHandle", "CloseHandle (HIDHandle)"}},
        {"SetupDiDestroyDeviceInfoList", {"DestroyDeviceInfoList"}},
        {"HidD_GetPreparsedData", {"HidD_GetPreparsedData"}},
        {"HidP_GetCaps", {"HidP_GetCaps"}},
        {"HidD_FreePreparsedData", {"HidD_FreePreparsedData"}},
    };
    return names;
}

// The names of the entries in the log, in order: an empty line, the name, a Result line.
std::vector<std::string> Entries(const std::vector<std::string>& log) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i + 2 < log.size(); ++i)
        if (log[i].empty() && log[i + 2].starts_with("  Result = ")) entries.push_back(log[i + 1]);
    return entries;
}

// Each reported call is followed at once by its entry's lookup, and the entries come in the
// order of the calls; the only entry without a call of its own is the "CloseHandle" of an
// interface whose open failed.
void ExpectEveryCallFollowedByItsEntry(const Transcript& t) {
    ASSERT_TRUE(t.bus);
    const auto& calls = t.bus->calls;
    std::vector<std::string> reported;
    std::size_t lookups = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string& function = calls[i].function;
        if (function == "FormatMessageA") {
            ++lookups;
        } else if (EntryNames().count(function)) {
            reported.push_back(function);
            EXPECT_TRUE(i + 1 < calls.size() && calls[i + 1].function == "FormatMessageA")
                << "call " << i << " (" << function << ") is not followed by its entry's lookup";
        } else {
            EXPECT_TRUE(function == "HidD_SetFeature" || function == "HidD_GetFeature") << function;
        }
    }
    const std::vector<std::string> entries = Entries(t.log);
    EXPECT_EQ(entries.size(), lookups) << "each entry makes exactly one lookup";
    std::size_t next = 0;
    for (const std::string& entry : entries) {
        if (next < reported.size() && EntryNames().at(reported[next]).count(entry)) {
            ++next;
        } else {
            EXPECT_EQ(entry, "CloseHandle") << "entry \"" << entry << "\" has no call of its own";
        }
    }
    EXPECT_EQ(next, reported.size()) << "call " << (next < reported.size() ? reported[next] : "") << " has no entry";
}

sim::InterfaceSpec Interface(std::string path, std::uint16_t vendor, std::uint16_t product) {
    sim::InterfaceSpec described;
    described.path = std::move(path);
    described.vendorId = vendor;
    described.productId = product;
    described.caps.FeatureReportByteLength = 65;
    return described;
}

// A mouse before the keyboard, and an interface after it that the search never reaches.
Scenario FaultScenario(const std::string& function, bool onKeyboardOnly) {
    Scenario scenario;
    scenario.fileName = "fault.json";
    scenario.bus.interfaces.push_back(Interface("\\\\?\\hid#mouse", 0xFFF1, 0x0001));
    sim::InterfaceSpec keyboard = Interface("\\\\?\\hid#kb", TargetVendorId, TargetProductId);
    keyboard.keyboard = sim::KeyboardBehaviour{0x62, std::nullopt};
    const sim::Fault fault{31, std::nullopt};
    if (onKeyboardOnly)
        keyboard.fail[function] = fault;
    else
        scenario.bus.fail[function] = fault;
    scenario.bus.interfaces.push_back(keyboard);
    scenario.bus.interfaces.push_back(Interface("\\\\?\\hid#late", 0xFFF2, 0x0002));
    for (Action::Kind kind : {Action::Kind::Write, Action::Kind::Read, Action::Kind::Close}) {
        Action action;
        action.kind = kind;
        scenario.actions.push_back(action);
    }
    return scenario;
}

class FaultInjection : public ::testing::TestWithParam<std::tuple<std::string, bool>> {};

TEST_P(FaultInjection, WindowSurvivesAndReportsEveryCall) {
    // Named, not bound: clang 14 cannot capture a structured binding in the lambda below.
    const std::string& function = std::get<0>(GetParam());
    const bool onKeyboardOnly = std::get<1>(GetParam());
    const RunResult result = RunOnSimBus(FaultScenario(function, onKeyboardOnly));
    ASSERT_EQ(result.error, "");
    const Transcript& t = result.transcript;
    ASSERT_TRUE(t.bus);
    EXPECT_TRUE(t.unloaded);
    EXPECT_EQ(t.bus->openHandles, 0);
    EXPECT_EQ(sim::Bus::Current().OpenSets(), 0);
    EXPECT_EQ(sim::Bus::Current().HeldPreparsedData(), 0);
    EXPECT_TRUE(t.bus->violations.empty()) << t.bus->violations.front();
    // The fault really was met: some call of that function failed. A fault on one interface
    // cannot reach the calls that concern no interface.
    static const std::set<std::string> noInterface = {"HidD_GetHidGuid", "SetupDiGetClassDevsA",
                                                      "SetupDiDestroyDeviceInfoList", "FormatMessageA"};
    if (!onKeyboardOnly || !noInterface.count(function)) {
        EXPECT_TRUE(std::any_of(t.bus->calls.begin(), t.bus->calls.end(),
                                [&](const sim::CallRecord& c) { return c.function == function && !c.ok; }))
            << function << " never failed";
    }
    ExpectEveryCallFollowedByItsEntry(t);
    // The log is never left without its newest line selected.
    EXPECT_EQ(t.selectedLogIndex, static_cast<int>(t.log.size()) - 1);
}

std::vector<std::string> FailingFunctions() {
    std::vector<std::string> names;
    for (std::string_view name : sim::PlatformFunctionNames())
        if (name != "GetLastError") names.emplace_back(name);
    return names;
}

std::string FaultName(const ::testing::TestParamInfo<FaultInjection::ParamType>& info) {
    return std::get<0>(info.param) + (std::get<1>(info.param) ? "_OnKeyboard" : "_OnBus");
}

INSTANTIATE_TEST_SUITE_P(EachFunction, FaultInjection,
                         ::testing::Combine(::testing::ValuesIn(FailingFunctions()), ::testing::Bool()), FaultName);

// The names a scenario may use are the bus's own, GetLastError aside: the reader takes each
// one in both places that name functions, so every fault above can be written in a file.
TEST(FaultInjectionCoverage, TheScenarioReaderTakesEveryBusFunction) {
    for (const std::string& name : FailingFunctions()) {
        const std::string text = R"({"fail": {")" + name + R"(": 31}, "keepLastErrorOnSuccess": [")" + name + R"("]})";
        try {
            const Scenario scenario = ParseScenario(text, "s.json");
            EXPECT_EQ(scenario.bus.fail.count(name), 1u) << name;
            EXPECT_EQ(scenario.bus.keepLastErrorOnSuccess.count(name), 1u) << name;
        } catch (const ScenarioError& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace tessarin::test
