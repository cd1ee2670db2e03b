// Checks tessarinctl's runs in the qemu guest: run by an ordinary user on the real kernel, it
// lists, writes, reads and leaves a keyboard unchanged, acts on two keyboards only when told,
// names the udev rule for a node the user may not open, takes turns with another run, tells
// faulty answers and a signal as such, loses nothing to a closed pipe, and every request it
// makes reaches the keyboard at least the settle delay after the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "device/device_state.h"
#include "device/interface_identity.h"
#include "device/linux/hidraw_backend.h"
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
        << bench << ": the emulator failed:\n"
        << (err != e2e::Capture().end() ? err->second.text : "");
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

std::vector<std::string> SetReports(const json& device) { return device["setReports"].get<std::vector<std::string>>(); }

// A watch run that stored ZL-A1 Linux over ZL-B2 DOS in each of `keyboards` and ended with 0:
// each one's line, naming its serial (and its port, `withPort`), what it holds, and the count.
void ExpectEachWritten(const CtlRun& run, const json& keyboards, bool withPort) {
    EXPECT_EQ(run.rc, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    for (const json& keyboard : keyboards) {
        const std::string port = withPort ? "  port " + std::string(keyboard["port"]) : "";
        const std::string line = std::string(keyboard["node"]) + "  serial " + std::string(keyboard["serial"]) + port +
                                 "  ZL-A1 Linux (0x20)  written and verified (was ZL-B2 DOS (0x45))";
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        EXPECT_EQ(keyboard["config"], 0x20) << keyboard["node"];
    }
    const std::string count = std::to_string(keyboards.size());
    EXPECT_NE(run.out.find("\n" + count + " configured: " + count + " written, 0 unchanged, 0 failed"),
              std::string::npos)
        << run.out;
}

TEST(RealKernelCtl, OneKeyboardIsListedWrittenReadBackAndThenLeftUnchanged) {
    if (!e2e::Ran("ctl-one")) GTEST_SKIP() << "ctl-one runs in another guest";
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
    EXPECT_EQ(list.out,
              keyboard + "  serial " + serial + "  version 0x0000  feature report 65 bytes  ZL-B4 Windows (0x68)\n");
    EXPECT_EQ(list.err, "");

    const CtlRun write = Ctl("ctl-one", "write");
    EXPECT_EQ(write.rc, 0) << write.err;
    EXPECT_EQ(write.out, keyboard + "  serial " + serial +
                             "  ZL-B2 DOS (0x45)  written and verified (was ZL-B4 Windows (0x68))\n");
    EXPECT_EQ(write.err, "");

    const CtlRun read = Ctl("ctl-one", "read");
    EXPECT_EQ(read.rc, 0) << read.err;
    EXPECT_EQ(json::parse(read.out, nullptr, false),
              json::parse(R"({"schemaVersion": 1, "keyboards": [{"path": ")" + keyboard + R"(", "vendorId": ")" +
                          vendor + R"(", "productId": "0x4000", "version": "0x0000", "serial": ")" + serial +
                          R"(", "port": "", "model": "ZL-B2", "host": "DOS", "config": "0x45", "error": null,
                          "status": 0, "interrupted": false, "reached": null}], "interrupted": false})"))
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

// Each device's requests at least the settle delay apart, and all of them served at once: every
// device's first request came before any device's last.
void ExpectServedSideBySide(const json& devices, std::size_t transfers, const std::string& what) {
    std::int64_t latestFirst = 0, earliestLast = INT64_MAX;
    for (const json& device : devices) {
        e2e::ExpectSettleDelays(json::array({device}), transfers, what + " " + device["node"].get<std::string>());
        const json& times = device["transfers"];
        if (times.empty()) continue;
        latestFirst = std::max(latestFirst, times.front()["atMicroseconds"].get<std::int64_t>());
        earliestLast = std::min(earliestLast, times.back()["atMicroseconds"].get<std::int64_t>());
    }
    EXPECT_LT(latestFirst, earliestLast) << what << ": the keyboards were served one after another";
}

TEST(RealKernelCtl, TwoKeyboardsAreLeftAloneWithoutAllAndEachWrittenWithIt) {
    if (!e2e::Ran("ctl-two")) GTEST_SKIP() << "ctl-two runs in another guest";
    const json devices = Bench("ctl-two", {"keyboard", "keyboard"});
    if (devices.empty()) return;
    const std::string first = devices[0]["node"], second = devices[1]["node"];

    const CtlRun several = Ctl("ctl-two", "several");
    EXPECT_EQ(several.rc, 5);
    EXPECT_EQ(several.out, "");
    EXPECT_EQ(several.err,
              "tessarinctl: 2 keyboards are attached; name one with --device PATH, or act on each "
              "with --all:\n  " +
                  first + "\n  " + second + "\n");

    const CtlRun all = Ctl("ctl-two", "all");
    EXPECT_EQ(all.rc, 0) << all.err;
    const std::string written = "  ZL-A1 Linux (0x20)  written and verified (was 0x00 (not in the table))\n";
    const std::string firstSerial = devices[0]["serial"], secondSerial = devices[1]["serial"];
    // Each line as its keyboard is done: which of the two comes first is the transfers' race.
    const std::string one = first + "  serial " + firstSerial + written,
                      two = second + "  serial " + secondSerial + written;
    EXPECT_TRUE(all.out == one + two || all.out == two + one) << all.out;

    for (const json& keyboard : devices) {
        EXPECT_EQ(SetReports(keyboard), (std::vector<std::string>{kRead, Write(0x20), kRead})) << keyboard["node"];
        EXPECT_EQ(keyboard["getReports"], 2) << keyboard["node"];
        EXPECT_EQ(keyboard["config"], 0x20) << keyboard["node"];
    }
    // Side by side, each keyboard's own requests a settle delay apart.
    ExpectServedSideBySide(devices, 5, "ctl-two");
}

TEST(RealKernelCtl, AKeyboardTheUserMayNotOpenExitsFourWithTheUdevRemedy) {
    if (!e2e::Ran("ctl-locked")) GTEST_SKIP() << "ctl-locked runs in another guest";
    const json devices = Bench("ctl-locked", {"locked-keyboard"});
    if (devices.empty()) return;
    // The guest has no udev rule at all, whatever this machine has.
    const std::string remedy = hidraw::OpenRemedyFor({});
    const std::string line = devices[0]["node"].get<std::string>() + "  serial " +
                             devices[0]["serial"].get<std::string>() +
                             "  error: cannot be opened: Permission denied; " + remedy + "\n";
    EXPECT_NE(remedy.find("install the udev rule"), std::string::npos) << remedy;
    EXPECT_NE(remedy.find("udevadm control --reload-rules"), std::string::npos) << remedy;
    for (const char* name : {"list", "write"}) {
        const CtlRun run = Ctl("ctl-locked", name);
        EXPECT_EQ(run.rc, 4) << name << ": " << run.err;
        EXPECT_EQ(run.out, line) << name;
    }
    EXPECT_EQ(SetReports(devices[0]), std::vector<std::string>{});
    EXPECT_EQ(devices[0]["getReports"], 0);
}

// Beside a keyboard that never answers, the kernel holds every other hidraw open while the
// silent keyboard's request waits out its timeout: the healthy keyboard is configured all the
// same, and the silent one fails with the reason. How long each took is printed for the record.
TEST(RealKernelCtl, ASilentKeyboardBesideAHealthyOneFailsAloneAndClearly) {
    if (!e2e::Ran("ctl-silent")) GTEST_SKIP() << "ctl-silent runs in another guest";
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
    std::cout << "healthy keyboard " << seconds("healthy") << " s, silent keyboard " << seconds("silent") << " s\n";

    EXPECT_EQ(healthy.rc, 0) << healthy.err;
    EXPECT_EQ(healthy.out, devices[1]["node"].get<std::string>() + "  serial " +
                               devices[1]["serial"].get<std::string>() +
                               "  ZL-A1 Linux (0x20)  written and verified (was ZL-B4 Windows (0x68))\n");
    EXPECT_EQ(devices[1]["config"], 0x20);
    EXPECT_EQ(silent.rc, 1) << silent.err;
    EXPECT_EQ(silent.out, devices[0]["node"].get<std::string>() + "  serial " +
                              devices[0]["serial"].get<std::string>() +
                              "  error: the keyboard did not answer within 5 s: the read request may have reached "
                              "the keyboard, but its send failed: Input/output error; replug the keyboard and retry\n");
    EXPECT_EQ(SetReports(devices[0]), std::vector<std::string>{kRead}) << "one request, then no more";
    EXPECT_EQ(devices[0]["config"], 0x68);
}

// Four healthy keyboards beside a silent one, served by one watch, finish as if it were not
// there: by the guest's own clock each one's requests all came while the silent one's request
// waited out the kernel's 5 s, and watch reports them before it; the silent one is said to be
// waited for, once, before it fails.
TEST(RealKernelCtl, FourHealthyKeyboardsBesideASilentOneFinishAsIfItWereNotThere) {
    if (!e2e::Ran("ctl-silent-watch")) GTEST_SKIP() << "ctl-silent-watch runs in another guest";
    const json devices = Bench("ctl-silent-watch", {"silent", "keyboard", "keyboard", "keyboard", "keyboard"});
    if (devices.empty()) return;
    const CtlRun run = Ctl("ctl-silent-watch", "watch");
    EXPECT_EQ(run.rc, 1) << run.out << run.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < run.out.size(); at = end + 1) {
        end = run.out.find('\n', at);
        if (end == std::string::npos) end = run.out.size();
        lines.push_back(run.out.substr(at, end - at));
    }
    const auto lineOf = [&](const std::string& part) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(part) != std::string::npos) found.push_back(i);
        return found;
    };
    const std::string silentNode = devices[0]["node"], silentSerial = devices[0]["serial"];
    const auto waiting = lineOf(silentNode.substr(silentNode.rfind('/') + 1) + " (serial " + silentSerial +
                                "): no answer yet, waiting up to 5 s");
    const auto failed =
        lineOf("  " + silentNode + "  serial " + silentSerial + "  error: the keyboard did not answer within 5 s: ");
    ASSERT_EQ(waiting.size(), 1u) << run.out;
    ASSERT_EQ(failed.size(), 1u) << run.out;
    EXPECT_EQ(lines[failed[0]].rfind("FAIL  5  ", 0), 0u) << "the silent one is the last done:\n" << run.out;
    EXPECT_LT(waiting[0], failed[0]);
    EXPECT_EQ(SetReports(devices[0]), std::vector<std::string>{kRead}) << "one request, then no more";

    const std::int64_t silentAsked = devices[0]["transfers"][0]["atMicroseconds"];
    for (std::size_t k = 1; k < devices.size(); ++k) {
        const json& keyboard = devices[k];
        const std::string line = std::string(keyboard["node"]) + "  serial " + std::string(keyboard["serial"]) +
                                 "  ZL-A1 Linux (0x20)  written and verified (was ZL-B4 Windows (0x68))";
        const auto ok = lineOf(line);
        ASSERT_EQ(ok.size(), 1u) << line << "\n" << run.out;
        EXPECT_LT(ok[0], failed[0]);
        EXPECT_EQ(SetReports(keyboard), (std::vector<std::string>{kRead, Write(0x20), kRead})) << keyboard["node"];
        e2e::ExpectSettleDelays(json::array({keyboard}), 5, "ctl-silent-watch " + line);
        const std::int64_t last = keyboard["transfers"].back()["atMicroseconds"];
        EXPECT_GT(last, silentAsked) << keyboard["node"] << ": done before the silent keyboard was asked";
        EXPECT_LT(last - silentAsked, 5'000'000)
            << keyboard["node"] << ": its requests waited for the silent keyboard's timeout";
    }
    EXPECT_NE(run.out.find("\n5 configured: 4 written, 0 unchanged, 1 failed"), std::string::npos) << run.out;
}

// Keyboards that answer short, with another command's bytes, slowly, or that leave the bus
// after saving: an answer that is no read answer is shown, never decoded; a write that
// arrived before the keyboard left is said to have maybe arrived.
TEST(RealKernelCtl, FaultyKeyboardsAreToldApart) {
    if (!e2e::Ran("ctl-faults")) GTEST_SKIP() << "ctl-faults runs in another guest";
    const json devices = Bench("ctl-faults", {"short", "foreign", "drops-after-save", "slow"});
    if (devices.empty()) return;
    std::set<std::string> serials;
    for (const json& device : devices) serials.insert(device["serial"].get<std::string>());
    EXPECT_EQ(serials.size(), devices.size()) << "each keyboard has a serial of its own";
    // Each line names the keyboard by its path and serial number.
    auto named = [&](std::size_t k) {
        return devices[k]["node"].get<std::string>() + "  serial " + devices[k]["serial"].get<std::string>();
    };
    const std::string shortNode = named(0), foreign = named(1), drops = devices[2]["node"], slow = named(3);
    const std::string retry = " to the read request; replug the keyboard and retry\n";
    const struct {
        const char* name;
        int rc;
        std::string out;
    } cases[] = {
        {"short-three", 1, shortNode + "  error: the keyboard gave an unexpected answer (3 bytes: 00 B1 FF)" + retry},
        {"short-one", 1, shortNode + "  error: the keyboard gave an unexpected answer (1 byte: 00)" + retry},
        {"foreign", 1, foreign + "  error: the keyboard gave an unexpected answer (65 bytes: 00 A1 FF 68 ..)" + retry},
        {"slow", 0, slow + "  ZL-B4 Windows (0x68)\n"},
    };
    for (const auto& c : cases) {
        const CtlRun run = Ctl("ctl-faults", c.name);
        EXPECT_EQ(run.rc, c.rc) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.name;
    }
    EXPECT_EQ(devices[0]["getReports"], 2) << "both reads reached the short keyboard";
    EXPECT_EQ(devices[1]["getReports"], 1) << "the read reached the foreign keyboard";

    const CtlRun dropped = Ctl("ctl-faults", "drops");
    EXPECT_EQ(dropped.rc, 1) << dropped.err;
    const json printed = json::parse(dropped.out, nullptr, false);
    ASSERT_TRUE(printed.contains("keyboards")) << dropped.out;
    const json& k = printed["keyboards"][0];
    EXPECT_EQ(k["path"], drops);
    EXPECT_EQ(k["config"], nullptr) << "what the keyboard holds is not known";
    EXPECT_EQ(k["before"]["config"], "0x68");
    EXPECT_EQ(k["verified"], false);
    EXPECT_EQ(k["changed"], nullptr) << "nor whether it changed";
    EXPECT_EQ(k["error"],
              "the write may have reached the keyboard; run `tessarinctl read` (the send failed: "
              "Input/output error)");
    EXPECT_EQ(devices[2]["config"], 0x20) << "the write was stored";
    EXPECT_EQ(devices[2]["unplugged"], true) << "and the keyboard left the bus";
    EXPECT_EQ(SetReports(devices[2]), (std::vector<std::string>{kRead, Write(0x20)}));
}

// Two writers of different values at once: each holds the keyboard for its whole read, write
// and verify, so the keyboard's own record shows one run's requests, then the other's; both
// end verified and the keyboard keeps the later one's value. A reader that may not wait is
// refused while another program holds the lock, naming that program; a writer then puts the
// keyboard back.
TEST(RealKernelCtl, ConcurrentRunsTakeTurnsAtTheKeyboard) {
    if (!e2e::Ran("ctl-lock")) GTEST_SKIP() << "ctl-lock runs in another guest";
    // A keyboard that answers slowly, so that the two writers' runs overlap, also where the
    // guest runs slowly (emulated, sanitized builds).
    const json devices = Bench("ctl-lock", {"slow"});
    if (devices.empty()) return;
    const std::string node = devices[0]["node"];
    const CtlRun first = Ctl("ctl-lock", "first"), second = Ctl("ctl-lock", "second");
    for (const CtlRun* run : {&first, &second}) {
        EXPECT_EQ(run->rc, 0) << run->err;
        const json printed = json::parse(run->out, nullptr, false);
        ASSERT_TRUE(printed.contains("keyboards")) << run->out;
        EXPECT_EQ(printed["keyboards"][0]["verified"], true) << run->out;
    }
    const std::vector<std::string> requests = SetReports(devices[0]);
    ASSERT_GE(requests.size(), 6u);
    // Read, write, verify of one run, then of the other (in either order), then the holder's
    // and nothing of the refused reader.
    const std::vector<std::string> firstBlock(requests.begin(), requests.begin() + 3);
    const std::vector<std::string> secondBlock(requests.begin() + 3, requests.begin() + 6);
    const bool a1First = firstBlock[1] == Write(0x20);
    EXPECT_EQ(firstBlock, (std::vector<std::string>{kRead, a1First ? Write(0x20) : Write(0x68), kRead}));
    EXPECT_EQ(secondBlock, (std::vector<std::string>{kRead, a1First ? Write(0x68) : Write(0x20), kRead}));
    EXPECT_EQ(requests, (std::vector<std::string>{firstBlock[0], firstBlock[1], firstBlock[2], secondBlock[0],
                                                  secondBlock[1], secondBlock[2], kRead, Write(0x45), kRead}));

    const auto pid = e2e::Capture().find("ctl-lock.holder.pid");
    ASSERT_NE(pid, e2e::Capture().end());
    std::string holder = pid->second.text;
    while (!holder.empty() && holder.back() == '\n') holder.pop_back();
    const CtlRun refused = Ctl("ctl-lock", "refused");
    EXPECT_EQ(refused.rc, 1) << refused.err;
    const std::string named = node + "  serial " + devices[0]["serial"].get<std::string>() +
                              "  error: in use by another program (pid " + holder + ", user ";
    EXPECT_EQ(refused.out.rfind(named, 0), 0u) << refused.out;
    EXPECT_EQ(refused.out.substr(refused.out.size() - std::min<std::size_t>(refused.out.size(), 2)), ")\n")
        << refused.out;
    EXPECT_EQ(Ctl("ctl-lock", "holder").rc, 0);
    EXPECT_EQ(devices[0]["config"], 0x45);
    e2e::ExpectSettleDelays(devices, requests.size() + static_cast<std::size_t>(devices[0]["getReports"].get<int>()),
                            "ctl-lock");
}

// SIGTERM while the write settles: the delay is waited, the verify never starts, and the
// output, the log and the status say what happened.
TEST(RealKernelCtl, ASignalDuringAWriteSaysWhatReachedTheKeyboard) {
    if (!e2e::Ran("ctl-signal")) GTEST_SKIP() << "ctl-signal runs in another guest";
    const json devices = Bench("ctl-signal", {"keyboard"});
    if (devices.empty()) return;
    const CtlRun run = Ctl("ctl-signal", "sigterm");
    EXPECT_EQ(run.rc, 143) << run.err;
    EXPECT_EQ(run.out, devices[0]["node"].get<std::string>() + "  serial " + devices[0]["serial"].get<std::string>() +
                           "  interrupted: write sent, not verified\n");
    EXPECT_EQ(run.err, "");
    const auto log = e2e::Capture().find("ctl-signal.sigterm.log");
    ASSERT_NE(log, e2e::Capture().end());
    const std::string& record = log->second.text;
    EXPECT_NE(record.find(" tessarinctl 1.0.0 pid "), std::string::npos) << record;
    EXPECT_NE(record.find(" exited with status 143\n"), std::string::npos) << record;
    EXPECT_NE(record.find("CloseHandle (HIDHandle)"), std::string::npos) << "the keyboard was closed\n" << record;
    const std::vector<std::string> requests = SetReports(devices[0]);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ((std::vector<std::string>{requests[0], requests[1]}), (std::vector<std::string>{kRead, Write(0x20)}));
    EXPECT_EQ(devices[0]["getReports"], 1) << "no verify was read";
    EXPECT_EQ(devices[0]["config"], 0x20);
}

// A pipe whose reader is gone (as after `| head -n 1`): watch and write --all each finish the
// keyboards they started, watch's record has a row for each, each log its footer, and the status
// is 1 with one line why, not a death by SIGPIPE.
TEST(RealKernelCtl, AClosedPipeLosesNoKeyboardRowOrFooter) {
    if (!e2e::Ran("ctl-pipe")) GTEST_SKIP() << "ctl-pipe runs in another guest";
    const json devices = Bench("ctl-pipe", {"keyboard", "keyboard"});
    if (devices.empty()) return;
    const auto section = [](const std::string& name) {
        const auto found = e2e::Capture().find("ctl-pipe." + name);
        return found == e2e::Capture().end() ? std::string() : found->second.text;
    };
    for (const char* verb : {"watch", "write"}) {
        const CtlRun run = Ctl("ctl-pipe", verb);
        EXPECT_EQ(run.rc, 1) << verb << ": " << run.err;
        EXPECT_EQ(run.err, "tessarinctl: the output could not be written: Broken pipe\n") << verb;
        const std::string log = section(std::string(verb) + ".log");
        const std::string::size_type footer = log.rfind(" exited with status ");
        EXPECT_EQ(footer == std::string::npos ? log : log.substr(footer), " exited with status 1\n") << verb;
    }
    const std::string csv = section("watch.csv");
    std::vector<std::string> rows;
    // (The guest's capture keeps lines, not their CRs.)
    for (std::string::size_type at = 0, end; (end = csv.find('\n', at)) != std::string::npos; at = end + 1) {
        rows.push_back(csv.substr(at, end - at));
        if (!rows.back().empty() && rows.back().back() == '\r') rows.back().pop_back();
    }
    ASSERT_EQ(rows.size(), 3u) << "a header and a row per keyboard:\n" << csv;
    EXPECT_EQ(rows[0].rfind("time,host,serial,", 0), 0u) << rows[0];
    for (const json& keyboard : devices) {
        const std::string serial = keyboard["serial"];
        const auto row = std::find_if(rows.begin() + 1, rows.end(), [&](const std::string& r) {
            return r.find("," + serial + ",") != std::string::npos;
        });
        ASSERT_NE(row, rows.end()) << serial << "\n" << csv;
        EXPECT_NE(row->find(",ZL-B2 DOS (0x45),ZL-A1 Linux (0x20),OK,"), std::string::npos) << *row;
        EXPECT_EQ(row->substr(row->size() - 4), ",yes") << *row;
        // watch wrote ZL-A1 Linux, then write --all ZL-B2 DOS, each verified.
        EXPECT_EQ(SetReports(keyboard),
                  (std::vector<std::string>{kRead, Write(0x20), kRead, kRead, Write(0x45), kRead}))
            << keyboard["node"];
        EXPECT_EQ(keyboard["config"], 0x45) << keyboard["node"];
    }
}

// watch as the ordinary user on kernel events (no udevd in the guest): one keyboard there from
// the start, one plugged in later, then four at once; each configured once, reported with its
// own serial number, the four side by side.
TEST(RealKernelCtl, WatchConfiguresEachKeyboardAsItIsPluggedIn) {
    if (!e2e::Ran("ctl-watch")) GTEST_SKIP() << "ctl-watch runs in another guest";
    const json devices = Bench("ctl-watch", std::vector<std::string>(6, "keyboard"));
    if (devices.empty()) return;
    const CtlRun run = Ctl("ctl-watch", "watch");
    ExpectEachWritten(run, devices, false);
    for (const json& keyboard : devices)
        EXPECT_EQ(SetReports(keyboard), (std::vector<std::string>{kRead, Write(0x20), kRead})) << keyboard["node"];
    ExpectServedSideBySide(json(std::vector<json>(devices.begin() + 2, devices.end())), 5, "ctl-watch, the four");
    e2e::ExpectSettleDelays(json::array({devices[1]}), 5, "ctl-watch, the second");
}

// With systemd-udevd in the guest, its rules give the ordinary user the keyboard's node (group
// and mode, as the README's group rule does), and watch configures one plugged in later from
// udevd's event, which comes after the rules ran.
TEST(RealKernelCtl, UnderUdevdTheRulesGiveTheUserEachKeyboardAndWatchHearsOfIt) {
    if (!e2e::Ran("udevd-uhid")) GTEST_SKIP() << "udevd-uhid runs in another guest";
    const auto udevd = e2e::Capture().find("udevd");
    ASSERT_NE(udevd, e2e::Capture().end()) << "udevd was not started in this guest";
    EXPECT_EQ(udevd->second.rc, 0) << udevd->second.text;
    const json devices = Bench("udevd-uhid", {"keyboard", "keyboard"});
    if (devices.empty()) return;
    const CtlRun stat = Ctl("udevd-uhid", "stat");
    EXPECT_EQ(stat.out, "crw-rw---- root tessarin\n") << stat.err;
    ExpectEachWritten(Ctl("udevd-uhid", "watch"), devices, false);
}

// Under udevd, hubs of 4 and a burst of 20 plugged in while watch runs as the ordinary user:
// every keyboard configured once, none reported refused.
TEST(RealKernelCtl, UnderUdevdHubsAndABurstAreEachConfiguredOnce) {
    if (!e2e::Ran("udevd-burst")) GTEST_SKIP() << "udevd-burst runs in another guest";
    const json devices = Bench("udevd-burst", std::vector<std::string>(28, "keyboard"));
    if (devices.empty()) return;
    const CtlRun run = Ctl("udevd-burst", "watch");
    ExpectEachWritten(run, devices, false);
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
    for (const json& keyboard : devices)
        EXPECT_EQ(SetReports(keyboard), (std::vector<std::string>{kRead, Write(0x20), kRead})) << keyboard["node"];
}

// A USB keyboard (usbhid through vhci-hcd) shows its serial string and its port (BUS-PORT,
// the USB device's name) in every line and JSON object, and is found by that port.
TEST(RealKernelUsb, AUsbKeyboardShowsItsSerialAndPortAndIsFoundByThePort) {
    if (!e2e::Ran("usb-one")) GTEST_SKIP() << "usb-one runs in another guest";
    const json devices = Bench("usb-one", {"keyboard"});
    if (devices.empty()) return;
    const json& keyboard = devices[0];
    const std::string node = keyboard["node"], port = keyboard["port"];
    EXPECT_EQ(keyboard["serial"], "TSR-0001");
    EXPECT_TRUE(e2e::Matches(port, "1-[0-9]+")) << port;
    const std::string located = node + "  serial TSR-0001  port " + port;

    const CtlRun scan = Ctl("usb-one", "scan");
    ASSERT_EQ(scan.rc, 0) << scan.out << scan.err;
    const json interfaces = json::parse(scan.out)["interfaces"];
    ASSERT_EQ(interfaces.size(), 1u) << scan.out;
    EXPECT_EQ(interfaces[0]["serial"], "TSR-0001");
    EXPECT_EQ(interfaces[0]["port"], port);
    EXPECT_EQ(interfaces[0]["version"], "0x0100") << "the USB device's bcdDevice";
    EXPECT_EQ(interfaces[0]["keyboard"], true);

    const CtlRun list = Ctl("usb-one", "list");
    EXPECT_EQ(list.rc, 0) << list.err;
    EXPECT_EQ(list.out, located + "  version 0x0100  feature report 65 bytes  ZL-B4 Windows (0x68)\n");

    const CtlRun write = Ctl("usb-one", "write");
    ASSERT_EQ(write.rc, 0) << write.out << write.err;
    const json written = json::parse(write.out)["keyboards"][0];
    EXPECT_EQ(written["serial"], "TSR-0001");
    EXPECT_EQ(written["port"], port);
    EXPECT_EQ(written["changed"], true);
    EXPECT_EQ(written["verified"], true);
    EXPECT_EQ(written["config"], "0x45");

    const CtlRun read = Ctl("usb-one", "read");
    EXPECT_EQ(read.rc, 0) << read.err;
    EXPECT_EQ(read.out, located + "  ZL-B2 DOS (0x45)\n");

    const CtlRun byPort = Ctl("usb-one", "by-port");
    ASSERT_EQ(byPort.rc, 0) << byPort.out << byPort.err;
    const json found = json::parse(byPort.out)["keyboards"];
    ASSERT_EQ(found.size(), 1u) << byPort.out;
    EXPECT_EQ(found[0]["path"], node);
    EXPECT_EQ(found[0]["config"], "0x45");

    EXPECT_EQ(keyboard["config"], 0x45);
    // scan asks nothing; list and the two reads 2 transfers each, the write 5.
    e2e::ExpectSettleDelays(devices, 11, "usb-one");
}

// watch on USB keyboards plugged in later, three one right after the other (kernel events, no
// udevd): each line names the keyboard's serial and its own port.
TEST(RealKernelUsb, WatchConfiguresUsbKeyboardsPluggedInLaterEachOnItsPort) {
    if (!e2e::Ran("usb-watch")) GTEST_SKIP() << "usb-watch runs in another guest";
    const json devices = Bench("usb-watch", std::vector<std::string>(4, "keyboard"));
    if (devices.empty()) return;
    ExpectEachWritten(Ctl("usb-watch", "watch"), devices, true);
    std::set<std::string> ports;
    for (const json& keyboard : devices) ports.insert(keyboard["port"].get<std::string>());
    EXPECT_EQ(ports.size(), 4u);
}

// udevd with a USB keyboard: the packaged rule, built for the test's vendor, tags its node
// uaccess, which without a logind session grants nothing (tessarinctl names the rule and the
// way out); then the README's group rule, installed with the README's commands, lets the user
// open it and the two plugged in later, each configured by watch from udevd's event.
TEST(RealKernelUsb, UnderUdevdThePackagedRuleTagsTheNodeAndTheReadmeRuleOpensIt) {
    if (!e2e::Ran("udevd-usb-uaccess")) GTEST_SKIP() << "udevd-usb-uaccess runs in another guest";
    const json tagged = Bench("udevd-usb-uaccess", {"keyboard"});
    const json grouped = Bench("udevd-usb-group", {"keyboard", "keyboard", "keyboard"});
    if (tagged.empty() || grouped.empty()) return;

    const CtlRun info = Ctl("udevd-usb-uaccess", "info");
    EXPECT_EQ(info.rc, 0) << info.err;
    EXPECT_TRUE(e2e::Searches(info.out, "(^|\n)TAGS=[^\n]*:uaccess:")) << info.out;
    EXPECT_EQ(Ctl("udevd-usb-uaccess", "stat").out, "crw------- root root\n") << "no logind, no ACL";
    const CtlRun refused = Ctl("udevd-usb-uaccess", "read");
    EXPECT_EQ(refused.rc, 4) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("Permission denied; the udev rule /lib/udev/rules.d/70-tessarin-config.rules is "
                               "installed, and it grants the access only to the user at the local console"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(tagged[0]["setReports"], json::array());

    const auto root = e2e::Capture().find("udevd-usb-group.root");
    ASSERT_NE(root, e2e::Capture().end());
    EXPECT_EQ(root->second.rc, 0) << "installing the README's rule: " << root->second.text;
    EXPECT_EQ(Ctl("udevd-usb-group", "stat").out, "crw-rw---- root tessarin\n");
    ExpectEachWritten(Ctl("udevd-usb-group", "watch"), grouped, true);
}

// A write that usbhid failed: its JSON error, and what the keyboard holds.
void ExpectFailedWrite(const std::string& bench, const std::string& name, const json& device, const std::string& error,
                       int config) {
    const CtlRun run = Ctl(bench, name);
    EXPECT_EQ(run.rc, 1) << name << "\n" << run.out << run.err;
    const json report = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(report.is_object() && report.contains("keyboards")) << name << ": " << run.out;
    const json& k = report["keyboards"][0];
    EXPECT_NE(k["error"].get<std::string>().find(error), std::string::npos) << name << ": " << k["error"];
    EXPECT_EQ(k["port"], device["port"]) << name;
    EXPECT_EQ(device["config"], config) << name;
    EXPECT_EQ(device["unplugged"], true) << name;
}

// usbhid's errors between requests: a short answer, a keyboard gone between two requests
// (ENODEV), a transfer the host controller fails as the keyboard goes (EPROTO), after the
// keyboard had stored the byte.
TEST(RealKernelUsb, UsbhidsErrorsAreToldAsTheyHappened) {
    if (!e2e::Ran("usb-faults")) GTEST_SKIP() << "usb-faults runs in another guest";
    const json faults = Bench("usb-faults", {"short", "unplugs-between", "fails-transfer"});
    if (faults.empty()) return;
    const CtlRun shortRun = Ctl("usb-faults", "short");
    EXPECT_EQ(shortRun.rc, 1);
    EXPECT_NE(shortRun.out.find("  port " + std::string(faults[0]["port"]) +
                                "  error: the keyboard gave an unexpected answer (3 bytes: 00 B1 FF)"),
              std::string::npos)
        << shortRun.out;
    // Neither ENODEV nor EPROTO proves that the request did not reach the keyboard.
    ExpectFailedWrite("usb-faults", "between", faults[1],
                      "written, but the check failed: the read request may have reached the keyboard, but its send "
                      "failed: No such device",
                      0x20);
    ExpectFailedWrite("usb-faults", "fails", faults[2],
                      "the write may have reached the keyboard; run `tessarinctl read` (the send failed: Protocol "
                      "error)",
                      0x20);
    const json failed = json::parse(Ctl("usb-faults", "fails").out, nullptr, false);
    ASSERT_TRUE(failed.contains("keyboards"));
    EXPECT_EQ(failed["keyboards"][0]["changed"], nullptr) << "whether it changed is not known";
    EXPECT_EQ(failed["keyboards"][0]["config"], nullptr);
}

// A request nobody answers: usbhid gives up after its 5 s control timeout (ETIMEDOUT), for a
// keyboard that is silent and for one unplugged with the write's request in flight.
TEST(RealKernelUsb, ARequestInFlightEndsAfterUsbhidsTimeout) {
    for (const char* bench : {"usb-silent", "usb-in-flight"}) {
        if (!e2e::Ran(bench)) continue;
        const json devices = Bench(bench, {bench == std::string("usb-silent") ? "silent" : "unplugging"});
        if (devices.empty()) continue;
        const std::string name = bench == std::string("usb-silent") ? "silent" : "unplugging";
        if (name == "silent") {
            const CtlRun run = Ctl(bench, name);
            EXPECT_EQ(run.rc, 1);
            EXPECT_NE(run.out.find("  port " + std::string(devices[0]["port"]) +
                                   "  error: the keyboard did not answer within 5 s: the read request "),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("Connection timed out"), std::string::npos) << run.out;
        } else {
            ExpectFailedWrite(bench, name, devices[0],
                              "the write may have reached the keyboard; run `tessarinctl read` (the send failed: "
                              "Connection timed out)",
                              0x20);
        }
        const auto seconds = e2e::Capture().find(std::string(bench) + "." + name + ".seconds");
        ASSERT_NE(seconds, e2e::Capture().end()) << bench;
        // time's last line; a line before it says the command's status.
        std::string text = seconds->second.text;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        EXPECT_GE(std::stod(text.substr(text.find_last_of('\n') + 1)), 5.0) << bench << ": usbhid waits 5 s";
    }
    if (!e2e::Ran("usb-silent") && !e2e::Ran("usb-in-flight")) GTEST_SKIP() << "these run in other guests";
}

}  // namespace
}  // namespace tessarin
