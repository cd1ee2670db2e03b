// Checks what the qemu guest wrote (TESSARIN_E2E_CAPTURE): the backend's guest test passed, and
// each tessarin-script transcript on the real kernel reads as the log formats say, line by line,
// with errno's texts where Windows would give its own; the emulated devices confirm what arrived.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "device/device_state.h"
#include "e2e_capture.h"

namespace tessarin {
namespace {

using nlohmann::json;

using e2e::Capture;
using e2e::Matches;
using e2e::Spaced;

// The transcript and the devices' record of one scenario.
struct ScenarioRun {
    json transcript;
    json devices;  // by role
    std::vector<std::string> log;
};

ScenarioRun Scenario(const std::string& name) {
    ScenarioRun run;
    const auto out = Capture().find(name + ".transcript");
    const auto err = Capture().find(name + ".stderr");
    const auto dev = Capture().find(name + ".devices");
    if (out == Capture().end() || dev == Capture().end()) {
        ADD_FAILURE() << "the guest wrote nothing for " << name;
        return run;
    }
    run.transcript = json::parse(out->second.text, nullptr, false);
    if (run.transcript.is_discarded() || !run.transcript.contains("log")) {
        ADD_FAILURE() << name << ": not a transcript (exit " << out->second.rc << "):\n" << out->second.text;
        run.transcript = json::object();
        return run;
    }
    // tessarin-script exits 1 after a run that showed an error box.
    EXPECT_EQ(out->second.rc, run.transcript["messageBoxes"].empty() ? 0 : 1)
        << name << " stderr:\n"
        << (err != Capture().end() ? err->second.text : "");
    run.log = run.transcript["log"].get<std::vector<std::string>>();
    const json devices = json::parse(dev->second.text, nullptr, false);
    if (!devices.is_discarded() && devices.contains("devices"))
        for (const json& d : devices["devices"]) run.devices[d["role"].get<std::string>()] = d;
    return run;
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// An expected log line: literal, or (for a value the kernel chooses) a pattern.
struct Line {
    std::string text;
    bool pattern = false;
};
Line Pattern(std::string re) { return {std::move(re), true}; }

std::vector<Line> Entry(const std::string& name, const std::string& result) {
    return {{""}, {name}, {"  Result = " + result}};
}

void Append(std::vector<Line>& to, const std::vector<Line>& lines) { to.insert(to.end(), lines.begin(), lines.end()); }

// Compares log lines from `at` on with the expected ones, reporting the first difference.
void ExpectLinesAt(const std::vector<std::string>& log, std::size_t at, const std::vector<Line>& expected,
                   const std::string& what) {
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_LT(at + k, log.size()) << what << ": the log ends before \"" << expected[k].text << "\"";
        const std::string& actual = log[at + k];
        const bool ok = expected[k].pattern ? Matches(actual, expected[k].text) : actual == expected[k].text;
        ASSERT_TRUE(ok) << what << ", log line " << at + k << ": \"" << actual << "\", expected "
                        << (expected[k].pattern ? "the pattern " : "") << "\"" << expected[k].text << "\"";
    }
}

struct Examined {
    std::string path;
    std::string createResult;  // errno text of CreateFileA
    bool opened;
    std::uint16_t productId;
    bool matches;
    unsigned version = 0;  // a USB device's bcdDevice; a virtual one has none
};

// One interface's block of the search, from its enumeration entry to its CloseHandle entry or
// "  My device detected".
std::vector<Line> InterfaceBlock(int index, const Examined& e) {
    std::vector<Line> lines = Entry("SetupDiEnumDeviceInterfaces", "Success");
    Append(lines, {{"  DeviceInfoSet for device #" + std::to_string(index) + ": "},
                   {"  cbSize = 28"},
                   {"  InterfaceClassGuid.Data1 = 4D1E55B2"},
                   {"  InterfaceClassGuid.Data2 = F16F"},
                   {"  InterfaceClassGuid.Data3 = 11CF"},
                   {"  Flags = 1"}});
    // Linux says "no buffer" in its own words where Windows says the data area is too small.
    Append(lines, Entry("SetupDiGetDeviceInterfaceDetail", "No buffer space available"));
    Append(lines, {{"  (OK to say too small)"},
                   {"  Required buffer size for the data: " + std::to_string(4 + e.path.size() + 1)}});
    Append(lines, Entry(" Result of second call: ", "Success"));
    Append(lines, {{"  MyDeviceInterfaceDetailData.cbSize: 5"}, {"  Device pathname: "}, {"    " + e.path}});
    Append(lines, Entry("CreateFile", e.createResult));
    // The handle is the file descriptor: a small number, never one of the standard streams.
    lines.push_back(e.opened ? Pattern("  Returned handle: ([3-9A-F]|[1-9A-F][0-9A-F]+)h")
                             : Line{"  Returned handle: FFFFFFFFh"});
    Append(lines, Entry("HidD_GetAttributes", e.opened ? "Success" : "Bad file descriptor"));
    const std::uint16_t vendor = e.opened ? TargetVendorId : 0;
    Append(lines, {{e.opened ? "  HIDD_ATTRIBUTES structure filled without error."
                             : "  Error in filling HIDD_ATTRIBUTES structure."},
                   {"  Structure size: 12"},
                   {"  Vendor ID: " + Hex4(vendor)},
                   {"  Product ID: " + Hex4(e.opened ? e.productId : 0)},
                   {"  Version Number: " + Hex4(e.opened ? e.version : 0)}});
    if (e.matches)
        lines.push_back({"  My device detected"});
    else
        Append(lines, Entry("CloseHandle", e.opened ? "Success" : "Bad file descriptor"));
    return lines;
}

// From the end of the search to the capability query's last entry.
std::vector<Line> FoundAndQueried(const std::vector<std::string>& caps) {
    std::vector<Line> lines = Entry("DestroyDeviceInfoList", "Success");
    Append(lines, Entry("HidD_GetPreparsedData", "Success"));
    Append(lines, Entry("HidP_GetCaps", "Success"));
    for (const std::string& c : caps) lines.push_back({c});
    Append(lines, Entry("HidD_FreePreparsedData", "Success"));
    return lines;
}

const std::vector<std::string> kKeyboardCaps = {"  Usage: 6",
                                                "  Usage Page: 1",
                                                "  Input Report Byte Length: 9",
                                                "  Output Report Byte Length: 2",
                                                "  Feature Report Byte Length: 65",
                                                "  Number of Link Collection Nodes: 1",
                                                "  Number of Input Button Caps: 2",
                                                "  Number of Input Value Caps: 0",
                                                "  Number of Input Data Indices: 173",
                                                "  Number of Output Button Caps: 1",
                                                "  Number of Output Value Caps: 0",
                                                "  Number of Output Data Indices: 5",
                                                "  Number of Feature Button Caps: 0",
                                                "  Number of Feature Value Caps: 1",
                                                "  Number of Feature Data Indices: 1"};

const std::vector<Line> kTransfer = {
    {"  Feature Report Byte Length: 65"}, {" Report ID: 0"}, {" Feature Report Data:"}};

std::vector<Line> Head() {
    // GetHidGuid leaves errno as the program had it, so its Result line is not fixed.
    return {{""},
            {"GetHidGuid"},
            Pattern("  Result = .*"),
            {"  GUID for system HIDs: 4D1E55B2-F16F-11CF-88 CB 00 11 11 00 00 30 "},
            {""},
            {"SetupDiClassDevs"},
            {"  Result = Success"}};
}

std::string Dump(const std::vector<int>& bytes) {
    std::string text;
    for (int b : bytes) text += Hex4(static_cast<unsigned>(b)) + " ";
    return text;
}

std::string Node(const ScenarioRun& run, const char* role) {
    return run.devices.contains(role) ? run.devices[role]["node"].get<std::string>() : "(no " + std::string(role) + ")";
}

std::vector<std::string> SetReports(const ScenarioRun& run, const char* role) {
    return run.devices.contains(role) ? run.devices[role]["setReports"].get<std::vector<std::string>>()
                                      : std::vector<std::string>{"(no " + std::string(role) + ")"};
}

// The scenario selected keyboard type 2 for Windows, wrote it, selected others and read it
// back: the buttons of the stored byte are selected again, and the device saw both requests.
void ExpectWrittenAndReadBack(const ScenarioRun& run, const char* role) {
    const json& t = run.transcript;
    // Read selected the buttons of the byte that Write stored, not those selected before it.
    EXPECT_EQ(t["selection"], json({{"OptionKBType", 2}, {"OptionOSPlatform", 0}})) << role;
    EXPECT_EQ(t["messageBoxes"], json::array()) << role;
    EXPECT_EQ(t["deviceDetected"], true) << role;
    EXPECT_EQ(t["selectedLogIndex"], static_cast<int>(run.log.size()) - 1) << role;
    std::vector<int> answer(64, 0);
    answer[0] = 0xB1, answer[1] = 0xFF, answer[2] = 0x22;
    EXPECT_EQ(t["textMsg"], Dump(answer)) << role;
    EXPECT_EQ(t["configReport"], Spaced(answer, 65)) << role;

    ASSERT_TRUE(run.devices.contains(role)) << role;
    EXPECT_EQ(run.devices[role]["config"], 0x22) << role;
    EXPECT_EQ(SetReports(run, role),
              (std::vector<std::string>{Spaced({0xA1, 0xFF, 0x22, 0x10, 0x04, 0x02, 0x03}, 64), Spaced({0xB1}, 64)}))
        << role;
    EXPECT_EQ(run.devices[role]["getReports"], 1) << role;
}

TEST(RealKernel, TheBackendsGuestTestPasses) {
    if (!e2e::Ran("guest-test")) GTEST_SKIP() << "guest-test runs in another guest";
    const auto it = Capture().find("guest-test");
    ASSERT_NE(it, Capture().end()) << "no capture, or the guest test never ran";
    EXPECT_EQ(it->second.rc, 0) << it->second.text;
}

// The suite every backend passes, here on real nodes: the walk met the keyboard, the decoy and
// the node the user may not open, and opened the two it may.
TEST(RealKernel, TheBackendConformanceSuitePassesOnRealNodes) {
    if (!e2e::Ran("conformance")) GTEST_SKIP() << "conformance runs in another guest";
    const auto it = Capture().find("conformance");
    ASSERT_NE(it, Capture().end()) << "no capture, or the conformance suite never ran";
    EXPECT_EQ(it->second.rc, 0) << it->second.text;
    const std::vector<std::string> walk =
        e2e::FirstMatch(it->second.text, "conformance walk: ([0-9]+) interfaces, ([0-9]+) opened");
    ASSERT_EQ(walk.size(), 3u) << it->second.text;
    EXPECT_EQ(std::stoi(walk[1]), 3) << it->second.text;
    EXPECT_EQ(std::stoi(walk[2]), 2) << it->second.text;
    EXPECT_EQ(it->second.text.find("[  SKIPPED ]"), std::string::npos) << it->second.text;
}

TEST(RealKernel, SearchPassesOverTheLockedNodeAndTheDecoyThenWritesAndReads) {
    if (!e2e::Ran("search-write-read")) GTEST_SKIP() << "search-write-read runs in another guest";
    const ScenarioRun run = Scenario("search-write-read");
    if (run.log.empty()) return;
    std::vector<Line> expected = Head();
    Append(expected, InterfaceBlock(0, {Node(run, "locked"), "Permission denied", false, 0, false}));
    Append(expected, InterfaceBlock(1, {Node(run, "decoy"), "Success", true, 0x3000, false}));
    Append(expected, InterfaceBlock(2, {Node(run, "keyboard"), "Success", true, 0x4000, true}));
    Append(expected, FoundAndQueried(kKeyboardCaps));
    for (int transfer = 0; transfer < 3; ++transfer) Append(expected, kTransfer);  // Write; Read's send and receive
    Append(expected, Entry("CloseHandle (HIDHandle)", "Success"));
    ExpectLinesAt(run.log, 0, expected, "search-write-read");
    EXPECT_EQ(run.log.size(), expected.size());

    ExpectWrittenAndReadBack(run, "keyboard");
    EXPECT_EQ(SetReports(run, "decoy"), std::vector<std::string>{});
    EXPECT_EQ(run.devices["decoy"]["getReports"], 0);
}

// A keyboard whose descriptor Linux accepts as it is shows the configurable keyboard's record,
// and a Write and a Read reach it: oddities that the kernel tolerates, and the largest length.
TEST(RealKernel, KeyboardsWhoseDescriptorsLinuxAcceptsAreConfigured) {
    if (!e2e::Ran("tolerated-descriptor")) GTEST_SKIP() << "tolerated-descriptor runs in another guest";
    for (const char* role : {"tolerated", "largest"}) {
        const std::string name = std::string(role) + "-descriptor";
        const ScenarioRun run = Scenario(name);
        if (run.log.empty()) continue;
        std::vector<Line> expected = Head();
        Append(expected, InterfaceBlock(0, {Node(run, role), "Success", true, 0x4000, true}));
        Append(expected, FoundAndQueried(kKeyboardCaps));
        for (int transfer = 0; transfer < 3; ++transfer) Append(expected, kTransfer);
        Append(expected, Entry("CloseHandle (HIDHandle)", "Success"));
        ExpectLinesAt(run.log, 0, expected, name);
        EXPECT_EQ(run.log.size(), expected.size()) << name;
        ExpectWrittenAndReadBack(run, role);
    }
}

TEST(RealKernel, AKeyboardUnpluggedAfterDetectionIsClosedByTheReadsFailedRequest) {
    if (!e2e::Ran("unplug-after-detection")) GTEST_SKIP() << "unplug-after-detection runs in another guest";
    const ScenarioRun run = Scenario("unplug-after-detection");
    if (run.log.empty()) return;
    std::vector<Line> expected = Head();
    Append(expected, InterfaceBlock(0, {Node(run, "unplugging"), "Success", true, 0x4000, true}));
    Append(expected, FoundAndQueried(kKeyboardCaps));
    Append(expected, kTransfer);  // the Write; the Read's request fails and shows nothing
    // The failed request closes the descriptor of the node that is gone; the answer is then
    // not asked for, and the unload has nothing left to close.
    Append(expected, Entry("CloseHandle (HIDHandle)", "Success"));
    ExpectLinesAt(run.log, 0, expected, "unplug-after-detection");
    EXPECT_EQ(run.log.size(), expected.size());

    const json& t = run.transcript;
    ASSERT_EQ(t["messageBoxes"].size(), 1u);
    EXPECT_EQ(t["messageBoxes"][0]["text"], " Read OSPlatformand & KeyboardType Failed ");
    EXPECT_EQ(t["messageBoxes"][0]["title"], "Error Message");
    EXPECT_EQ(t["messageBoxes"][0]["action"], 1);
    // Text_Msg still shows the Write's data bytes: the default configuration 68.
    std::vector<int> written = {0xA1, 0xFF, 0x68, 0x10, 0x04, 0x02, 0x03};
    written.resize(64, 0);
    EXPECT_EQ(t["textMsg"], Dump(written));
    ASSERT_TRUE(run.devices.contains("unplugging"));
    EXPECT_EQ(run.devices["unplugging"]["unplugged"], true);
    EXPECT_EQ(run.devices["unplugging"]["config"], 0x68);
    EXPECT_EQ(SetReports(run, "unplugging").size(), 2u);
    EXPECT_EQ(run.devices["unplugging"]["getReports"], 0);
}

TEST(RealKernel, AFirstCollectionWithoutAFeatureReportRefusesEveryTransfer) {
    if (!e2e::Ran("first-collection-without-feature"))
        GTEST_SKIP() << "first-collection-without-feature runs in another guest";
    const ScenarioRun run = Scenario("first-collection-without-feature");
    if (run.log.empty()) return;
    std::vector<Line> expected = Head();
    Append(expected, InterfaceBlock(0, {Node(run, "split") + "&col01", "Success", true, 0x4000, true}));
    std::vector<std::string> caps = {"  Usage: 6",
                                     "  Usage Page: 1",
                                     "  Input Report Byte Length: 9",
                                     "  Output Report Byte Length: 2",
                                     "  Feature Report Byte Length: 0",
                                     "  Number of Link Collection Nodes: 1",
                                     "  Number of Input Button Caps: 2",
                                     "  Number of Input Value Caps: 0",
                                     "  Number of Input Data Indices: 173",
                                     "  Number of Output Button Caps: 1",
                                     "  Number of Output Value Caps: 0",
                                     "  Number of Output Data Indices: 5",
                                     "  Number of Feature Button Caps: 0",
                                     "  Number of Feature Value Caps: 0",
                                     "  Number of Feature Data Indices: 0"};
    Append(expected, FoundAndQueried(caps));
    const Line refused{"  Feature Report Byte Length 0 leaves no room for the report ID: transfer refused."};
    Append(expected, {refused, refused, refused});  // the Write; the Read's send and receive
    Append(expected, Entry("CloseHandle (HIDHandle)", "Success"));
    ExpectLinesAt(run.log, 0, expected, "first-collection-without-feature");
    EXPECT_EQ(run.log.size(), expected.size());

    const json& t = run.transcript;
    ASSERT_EQ(t["messageBoxes"].size(), 1u);
    EXPECT_EQ(t["messageBoxes"][0]["text"], " Read OSPlatformand & KeyboardType Failed ");
    EXPECT_EQ(t["textMsg"], "");
    // Nothing reached either device: not the split keyboard, not the whole one behind it.
    EXPECT_EQ(SetReports(run, "split"), std::vector<std::string>{});
    EXPECT_EQ(SetReports(run, "keyboard"), std::vector<std::string>{});
}

// The same on USB keyboards (usbhid through vhci-hcd): the decoy is passed over, the keyboard
// written and read back, each showing its USB bcdDevice.
TEST(RealKernel, OnUsbKeyboardsTheSearchPassesOverTheDecoyThenWritesAndReads) {
    if (!e2e::Ran("usb-write-read")) GTEST_SKIP() << "usb-write-read runs in another guest";
    const ScenarioRun run = Scenario("usb-write-read");
    if (run.log.empty()) return;
    std::vector<Line> expected = Head();
    Append(expected, InterfaceBlock(0, {Node(run, "decoy"), "Success", true, 0x3000, false, 0x100}));
    Append(expected, InterfaceBlock(1, {Node(run, "keyboard"), "Success", true, 0x4000, true, 0x100}));
    Append(expected, FoundAndQueried(kKeyboardCaps));
    for (int transfer = 0; transfer < 3; ++transfer) Append(expected, kTransfer);
    Append(expected, Entry("CloseHandle (HIDHandle)", "Success"));
    ExpectLinesAt(run.log, 0, expected, "usb-write-read");
    EXPECT_EQ(run.log.size(), expected.size());
    ExpectWrittenAndReadBack(run, "keyboard");
    EXPECT_EQ(run.devices["keyboard"]["port"].get<std::string>().substr(0, 2), "1-");
    EXPECT_EQ(SetReports(run, "decoy"), std::vector<std::string>{});
    e2e::ExpectSettleDelays(e2e::Devices("usb-write-read"), 3, "usb-write-read");
}

// On real hardware tessarin-script waits each settle delay in real time: the keyboard's own
// clock shows every request at least that long after the one before it.
TEST(RealKernel, TessarinScriptWaitsTheSettleDelayBetweenTransfers) {
    if (!e2e::Ran("search-write-read")) GTEST_SKIP() << "search-write-read runs in another guest";
    // The scenarios whose requests reach a device, and how many do.
    const std::pair<const char*, std::size_t> scenarios[] = {{"search-write-read", 3},
                                                             {"tolerated-descriptor", 3},
                                                             {"largest-descriptor", 3},
                                                             {"unplug-after-detection", 2}};
    for (const auto& [name, transfers] : scenarios) e2e::ExpectSettleDelays(e2e::Devices(name), transfers, name);
}

}  // namespace
}  // namespace tessarin
