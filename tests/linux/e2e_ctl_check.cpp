// Checks tessarinctl's runs in the qemu guest: run by an ordinary user on the real kernel, it
// lists, writes, reads and leaves a keyboard unchanged, acts on two keyboards only when told,
// names the udev rule for a node the user may not open, and every request it makes reaches
// the keyboard at least the settle delay after the one before.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "device/device_state.h"
#include "device/interface_identity.h"
#include "e2e_capture.h"

namespace tessarin {
namespace {

using nlohmann::json;

struct CtlRun {
    std::string out, err;
    int rc = -1;
};

// One command of ctl-cases.sh; its output as the program wrote it.
CtlRun Ctl(const std::string& bench, const std::string& name) {
    CtlRun run;
    const auto out = e2e::Capture().find(bench + "." + name + ".out");
    const auto err = e2e::Capture().find(bench + "." + name + ".err");
    if (out == e2e::Capture().end() || err == e2e::Capture().end()) {
        ADD_FAILURE() << "the guest wrote nothing for " << bench << " " << name;
        return run;
    }
    // The guest ends each section with a line break of its own.
    auto strip = [](std::string text) {
        if (!text.empty()) text.pop_back();
        return text;
    };
    run.out = strip(out->second.text);
    run.err = strip(err->second.text);
    run.rc = out->second.rc;
    return run;
}

// The bench's devices, checked to be the roles that ctl-benches creates, in its order.
json Bench(const std::string& bench, const std::vector<std::string>& roles) {
    const json devices = e2e::Devices(bench);
    std::vector<std::string> seen;
    for (const json& d : devices) seen.push_back(d["role"].get<std::string>());
    EXPECT_EQ(seen, roles) << bench;
    const auto uid = e2e::Capture().find(bench + ".uid");
    EXPECT_TRUE(uid != e2e::Capture().end() && uid->second.text == "1000\n")
        << bench << ": tessarinctl did not run as the ordinary user";
    const auto err = e2e::Capture().find(bench + ".stderr");
    EXPECT_TRUE(err != e2e::Capture().end() && err->second.rc == 0)
        << bench << ": the emulator failed:\n" << (err != e2e::Capture().end() ? err->second.text : "");
    return devices.size() == roles.size() ? devices : json::array();
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// A request's 64 data bytes as the emulator writes them: the given ones, then zeros.
std::string Request(std::vector<int> bytes) { return e2e::Spaced(std::move(bytes), 64); }
const std::string kRead = Request({0xB1});
std::string Write(int config) { return Request({0xA1, 0xFF, config, 0x10, 0x04, 0x02, 0x03}); }

std::vector<std::string> SetReports(const json& device) {
    return device["setReports"].get<std::vector<std::string>>();
}

TEST(RealKernelCtl, OneKeyboardIsListedWrittenReadBackAndThenLeftUnchanged) {
    const json devices = Bench("ctl-one", {"locked", "decoy", "keyboard"});
    if (devices.empty()) return;
    const std::string locked = devices[0]["node"], decoy = devices[1]["node"], keyboard = devices[2]["node"];
    const std::string vendor = Hex4(TargetVendorId);

    const CtlRun scan = Ctl("ctl-one", "scan");
    EXPECT_EQ(scan.rc, 0) << scan.err;
    const json interfaces = json::parse(scan.out, nullptr, false);
    ASSERT_TRUE(interfaces.contains("interfaces")) << scan.out;
    ASSERT_EQ(interfaces["interfaces"].size(), 3u) << scan.out;
    const json& l = interfaces["interfaces"][0];
    const json& d = interfaces["interfaces"][1];
    const json& k = interfaces["interfaces"][2];
    EXPECT_EQ(l["path"], locked);
    EXPECT_EQ(l["opened"], false);
    EXPECT_EQ(l["error"], "Permission denied");
    EXPECT_EQ(l["productId"], "0x1000");  // from sysfs, without opening it
    EXPECT_EQ(d["path"], decoy);
    EXPECT_EQ(d["opened"], true);
    EXPECT_EQ(d["productId"], "0x3000");
    EXPECT_EQ(k["path"], keyboard);
    EXPECT_EQ(k["vendorId"], vendor);
    EXPECT_EQ(k["productId"], "0x4000");
    EXPECT_EQ(k["usagePage"], "0x0001");
    EXPECT_EQ(k["usage"], "0x0006");
    EXPECT_EQ(k["featureReportByteLength"], 65);
    // The emulated serial numbers, the locked one's from sysfs; uhid devices sit on no USB port.
    EXPECT_EQ((std::vector<json>{l["serial"], d["serial"], k["serial"]}),
              (std::vector<json>{devices[0]["serial"], devices[1]["serial"], devices[2]["serial"]}));
    EXPECT_EQ((std::vector<json>{l["port"], d["port"], k["port"]}), (std::vector<json>{"", "", ""}));
    EXPECT_EQ((std::vector<bool>{l["keyboard"], d["keyboard"], k["keyboard"]}),
              (std::vector<bool>{false, false, true}));

    const CtlRun list = Ctl("ctl-one", "list");
    EXPECT_EQ(list.rc, 0) << list.err;
    const std::string serial = devices[2]["serial"];
    EXPECT_EQ(list.out, keyboard + "  serial " + serial + "  version 0x0000  feature report 65 bytes  ZL-B4 Windows (0x68)\n");
    EXPECT_EQ(list.err, "");

    const CtlRun write = Ctl("ctl-one", "write");
    EXPECT_EQ(write.rc, 0) << write.err;
    EXPECT_EQ(write.out, keyboard + "  serial " + serial + "  ZL-B2 DOS (0x45)  written and verified (was ZL-B4 Windows (0x68))\n");
    EXPECT_EQ(write.err, "");

    const CtlRun read = Ctl("ctl-one", "read");
    EXPECT_EQ(read.rc, 0) << read.err;
    EXPECT_EQ(json::parse(read.out, nullptr, false),
              json::parse(R"({"schemaVersion": 1, "keyboards": [{"path": ")" + keyboard + R"(", "vendorId": ")" + vendor +
                          R"(", "productId": "0x4000", "version": "0x0000", "serial": ")" + serial + R"(", "port": "", "model": "ZL-B2", "host": "DOS",
                          "config": "0x45", "error": null, "status": 0}]})"))
        << read.out;

    const CtlRun unchanged = Ctl("ctl-one", "unchanged");
    EXPECT_EQ(unchanged.rc, 0) << unchanged.err;
    EXPECT_EQ(unchanged.out, keyboard + "  serial " + serial + "  ZL-B2 DOS (0x45)  unchanged\n");

    // The one write request is the first write's: read, read+write+verify, read, read.
    EXPECT_EQ(SetReports(devices[2]), (std::vector<std::string>{kRead, kRead, Write(0x45), kRead, kRead, kRead}));
    EXPECT_EQ(devices[2]["getReports"], 5);
    EXPECT_EQ(devices[2]["config"], 0x45);
    for (const json& other : {devices[0], devices[1]}) {
        EXPECT_EQ(SetReports(other), std::vector<std::string>{}) << other["role"];
        EXPECT_EQ(other["getReports"], 0) << other["role"];
    }
    e2e::ExpectSettleDelays(devices, 11, "ctl-one");
}

TEST(RealKernelCtl, TwoKeyboardsAreLeftAloneWithoutAllAndEachWrittenWithIt) {
    const json devices = Bench("ctl-two", {"keyboard", "keyboard"});
    if (devices.empty()) return;
    const std::string first = devices[0]["node"], second = devices[1]["node"];

    const CtlRun several = Ctl("ctl-two", "several");
    EXPECT_EQ(several.rc, 5);
    EXPECT_EQ(several.out, "");
    EXPECT_EQ(several.err, "tessarinctl: 2 keyboards are attached; name one with --device PATH, or act on each "
                           "with --all:\n  " +
                               first + "\n  " + second + "\n");

    const CtlRun all = Ctl("ctl-two", "all");
    EXPECT_EQ(all.rc, 0) << all.err;
    const std::string written = "  ZL-A1 Linux (0x20)  written and verified (was 0x00 (not in the table))\n";
    const std::string firstSerial = devices[0]["serial"], secondSerial = devices[1]["serial"];
    EXPECT_EQ(all.out, first + "  serial " + firstSerial + written + second + "  serial " + secondSerial + written);

    for (const json& keyboard : devices) {
        EXPECT_EQ(SetReports(keyboard), (std::vector<std::string>{kRead, Write(0x20), kRead})) << keyboard["node"];
        EXPECT_EQ(keyboard["getReports"], 2) << keyboard["node"];
        EXPECT_EQ(keyboard["config"], 0x20) << keyboard["node"];
    }
    // One keyboard after the other, the second's first request too after a settle delay.
    e2e::ExpectSettleDelays(devices, 10, "ctl-two");
}

TEST(RealKernelCtl, AKeyboardTheUserMayNotOpenExitsFourWithTheUdevRemedy) {
    const json devices = Bench("ctl-locked", {"locked-keyboard"});
    if (devices.empty()) return;
    const std::string line =
        devices[0]["node"].get<std::string>() + "  serial " + devices[0]["serial"].get<std::string>() + "  error: cannot be opened: Permission denied; " + OpenRemedy() + "\n";
    EXPECT_NE(OpenRemedy().find("udev rule"), std::string::npos) << OpenRemedy();
    EXPECT_NE(OpenRemedy().find("udevadm control --reload-rules"), std::string::npos) << OpenRemedy();
    for (const char* name : {"list", "write"}) {
        const CtlRun run = Ctl("ctl-locked", name);
        EXPECT_EQ(run.rc, 4) << name << ": " << run.err;
        EXPECT_EQ(run.out, line) << name;
    }
    EXPECT_EQ(SetReports(devices[0]), std::vector<std::string>{});
    EXPECT_EQ(devices[0]["getReports"], 0);
}

// Records what today's tool does beside a keyboard that never answers: the kernel holds every
// other hidraw open while the silent keyboard's request waits out its timeout. What the runs
// said and how long they took is printed for the record; only what cannot change is checked.
TEST(RealKernelCtl, ASilentKeyboardBesideAHealthyOneIsRecorded) {
    const json devices = Bench("ctl-silent", {"silent", "keyboard"});
    if (devices.empty()) return;
    EXPECT_NE(devices[0]["serial"], devices[1]["serial"]) << "each keyboard has a serial of its own";
    const CtlRun healthy = Ctl("ctl-silent", "healthy");
    const CtlRun silent = Ctl("ctl-silent", "silent");
    auto seconds = [](const std::string& name) {
        const auto it = e2e::Capture().find("ctl-silent." + name + ".seconds");
        if (it == e2e::Capture().end()) return std::string("?");
        // time's last line; a line before it says the command's status.
        std::string text = it->second.text;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text.substr(text.find_last_of('\n') + 1);
    };
    std::cout << "healthy keyboard, rc " << healthy.rc << ", " << seconds("healthy") << " s:\n"
              << healthy.out << healthy.err << "\nsilent keyboard, rc " << silent.rc << ", " << seconds("silent")
              << " s:\n" << silent.out << silent.err << "\n";
    auto first = [](const json& device) {
        return device["transfers"].empty() ? -1 : device["transfers"][0]["atMicroseconds"].get<long long>();
    };
    if (first(devices[0]) >= 0 && first(devices[1]) >= 0)
        std::cout << "the healthy keyboard's first request came " << (first(devices[1]) - first(devices[0])) / 1000
                  << " ms after the silent one's\n";

    EXPECT_EQ(healthy.rc, 0) << healthy.err;
    EXPECT_EQ(healthy.out, devices[1]["node"].get<std::string>() + "  serial " + devices[1]["serial"].get<std::string>() + "  ZL-B4 Windows (0x68)\n");
    EXPECT_NE(silent.rc, 0) << "a keyboard that never answers was read";
    EXPECT_FALSE(SetReports(devices[0]).empty()) << "the silent keyboard was never asked";
}

// Records what today's tool says of keyboards that answer short, with another command's bytes,
// slowly, or that leave the bus after saving; checked is only what the keyboards did.
TEST(RealKernelCtl, FaultyKeyboardsAreRecorded) {
    const json devices = Bench("ctl-faults", {"short", "foreign", "drops-after-save", "slow"});
    if (devices.empty()) return;
    std::set<std::string> serials;
    for (const json& device : devices) serials.insert(device["serial"].get<std::string>());
    EXPECT_EQ(serials.size(), devices.size()) << "each keyboard has a serial of its own";
    for (const char* name : {"short-three", "short-one", "foreign", "drops", "slow"}) {
        const CtlRun run = Ctl("ctl-faults", name);
        std::cout << name << ", rc " << run.rc << ":\n" << run.out << run.err << "\n";
    }
    const json& shortOne = devices[0];
    EXPECT_GE(shortOne["getReports"], 2) << "both reads reached the short keyboard";
    EXPECT_GE(devices[1]["getReports"], 1) << "the read reached the foreign keyboard";
    const json& drops = devices[2];
    EXPECT_EQ(drops["config"], 0x20) << "the write was stored";
    EXPECT_EQ(drops["unplugged"], true) << "and the keyboard left the bus";
    EXPECT_EQ(SetReports(drops).back(), Write(0x20));
    EXPECT_NE(Ctl("ctl-faults", "drops").rc, 0) << "a write whose acknowledgement never came";
    EXPECT_EQ(Ctl("ctl-faults", "slow").rc, 0) << "a slow keyboard is still a keyboard";
}

}  // namespace
}  // namespace tessarin
