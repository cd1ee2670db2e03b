// Checks the Windows programs' runs in the qemu guest (tests/onLinux/e2e/wine-cases.sh): through
// Wine's HID stack (setupapi, hid.dll, hidclass, winebus, hidraw) the 32- and 64-bit tessarinctl,
// tessarin-script and the window configure the emulated keyboard with the same requests and
// bytes as the Linux build, whose logs they match from the capability query on; the keyboard
// saw each request at least the settle delay after the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/device_state.h"
#include "e2e_capture.h"

namespace tessarin {
namespace {

using nlohmann::json;

struct WineRun {
    std::string out, err, log;
    int rc = -1;
};

// One command of wine-cases.sh.
WineRun Case(const std::string& name) {
    WineRun run;
    auto text = [&](const std::string& stream, int* rc) {
        const auto it = e2e::Capture().find("wine." + name + "." + stream);
        if (it == e2e::Capture().end()) {
            ADD_FAILURE() << "the guest wrote nothing for " << name << " (" << stream << ")";
            return std::string();
        }
        if (rc) *rc = it->second.rc;
        std::string t = it->second.text;
        while (!t.empty() && t.back() == '\n') t.pop_back();  // the output's last and the guest's own
        return t;
    };
    run.out = text("out", &run.rc);
    run.err = text("err", nullptr);
    run.log = text("log", nullptr);
    return run;
}

json Parsed(const WineRun& run, const std::string& what) {
    json parsed = json::parse(run.out, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        ADD_FAILURE() << what << ": not JSON (exit " << run.rc << "):\n" << run.out << "\n" << run.err;
        return json::object();
    }
    return parsed;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// The log from its capability query on, as the two platforms share it: Windows' texts end with a
// full stop, errno's do not; the search ends ("My device detected", the end of the enumeration
// and the list's release) before the query in the Windows tessarinctl and after it in the Linux
// one, which lists the devices from sysfs; the last line has a time.
std::vector<std::string> FromTheQuery(const std::vector<std::string>& log, bool dropLast) {
    std::vector<std::string> lines;
    bool from = false;
    for (std::size_t k = 0; k + (dropLast ? 1 : 0) < log.size(); ++k) {
        std::string line = log[k];
        from = from || line == "HidD_GetPreparsedData";
        if (!from || line == "  My device detected") continue;
        if (line == "SetupDiEnumDeviceInterfaces" || line == "DestroyDeviceInfoList") {
            if (!lines.empty() && lines.back().empty()) lines.pop_back();
            ++k;  // its Result line
            continue;
        }
        if (line.rfind("  Result = ", 0) == 0 && !line.empty() && line.back() == '.') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

json Devices() {
    const json devices = e2e::Devices("wine");
    const auto err = e2e::Capture().find("wine.stderr");
    EXPECT_TRUE(err != e2e::Capture().end() && err->second.rc == 0 && err->second.text == "\n")
        << "the Wine guest failed or complained:\n"
        << (err != e2e::Capture().end() ? err->second.text : "");
    EXPECT_EQ(devices.size(), 2u) << devices.dump(2);
    return devices.size() == 2 ? devices : json::array({json::object(), json::object()});
}

std::string Lower4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// A keyboard's interface path under Wine: from winebus's IDs, serial and the number it gives
// the devices it adds, from 0 in their order.
std::string WinePath(const json& device, int added = 0) {
    return "\\\\?\\hid#vid_" + Lower4(TargetVendorId) + "&pid_4000#0&" + device.value("serial", std::string()) + "&0&" +
           std::to_string(added) + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

TEST(RealKernelWine, TessarinctlOfBothArchitecturesConfiguresTheKeyboardAsTheLinuxBuild) {
    if (!e2e::Ran("wine")) GTEST_SKIP() << "wine runs in another guest";
    const json keyboard = Devices()[0];
    const WineRun onLinux = Case("linux.write");
    ASSERT_EQ(onLinux.rc, 0) << onLinux.err;
    const json linuxWritten = Parsed(onLinux, "linux.write")["keyboards"][0];
    for (const std::string arch : {"x86", "x64"}) {
        SCOPED_TRACE(arch);
        // Wine's own mouse and keyboard, then the emulated one, found by its IDs.
        const WineRun scan = Case(arch + ".scan");
        EXPECT_EQ(scan.rc, 0) << scan.err;
        const json interfaces = Parsed(scan, arch + ".scan").value("interfaces", json::array());
        ASSERT_EQ(interfaces.size(), 3u) << scan.out;
        EXPECT_EQ(interfaces[0]["productId"], "0x0001");
        EXPECT_EQ(interfaces[1]["productId"], "0x0002");
        const json& k = interfaces[2];
        EXPECT_EQ(k["path"], WinePath(keyboard));
        EXPECT_EQ(k["serial"], keyboard["serial"]);
        EXPECT_EQ(k["port"], "");
        EXPECT_EQ((std::vector<json>{k["keyboard"], k["usagePage"], k["usage"], k["featureReportByteLength"]}),
                  (std::vector<json>{true, "0x0001", "0x0006", 65}));

        const WineRun list = Case(arch + ".list");
        EXPECT_EQ(list.rc, 0) << list.err;
        EXPECT_EQ(list.out, WinePath(keyboard) + "  serial " + std::string(keyboard["serial"]) +
                                "  version 0x0000  feature report 65 bytes  ZL-B2 DOS (0x45)");

        // The same write as the Linux build's, from the same state: the same answer but the path.
        const WineRun writeRun = Case(arch + ".write");
        EXPECT_EQ(writeRun.rc, 0) << writeRun.err;
        json written = Parsed(writeRun, arch + ".write")["keyboards"][0];
        EXPECT_EQ(written["path"], WinePath(keyboard));
        json expected = linuxWritten;
        expected["path"] = written["path"];
        EXPECT_EQ(written, expected);
        EXPECT_EQ(FromTheQuery(Lines(writeRun.log), true), FromTheQuery(Lines(onLinux.log), true)) << writeRun.log;

        const WineRun readRun = Case(arch + ".read");
        EXPECT_EQ(readRun.rc, 0) << readRun.err;
        EXPECT_EQ(Parsed(readRun, arch + ".read")["keyboards"][0].value("config", std::string()), "0x20")
            << readRun.out;
    }
}

// The Linux build's tessarin-script, the Windows one's and the window, each on the keyboard as
// the last left it at ZL-B2 DOS: the same scenario (ZL-A3 Linux written, another selection, a
// Read) with the same result, and the same log from the capability query on.
TEST(RealKernelWine, TheScriptAndTheWindowConfigureTheKeyboardAsTheLinuxBuild) {
    if (!e2e::Ran("wine")) GTEST_SKIP() << "wine runs in another guest";
    Devices();
    const WineRun linuxScriptRun = Case("linux.script"), windowsRun = Case("x86.script"),
                  windowRun = Case("x86.window");
    const json onLinux = Parsed(linuxScriptRun, "linux.script"), windows = Parsed(windowsRun, "x86.script");
    EXPECT_EQ(linuxScriptRun.rc, 0) << linuxScriptRun.err;
    EXPECT_EQ(windowsRun.rc, 0) << windowsRun.err;
    for (const char* field : {"selection", "textMsg", "configReport", "messageBoxes", "deviceDetected", "unloaded"})
        EXPECT_EQ(windows[field], onLinux[field]) << field;
    EXPECT_EQ(onLinux["selection"], (json{{"OptionKBType", 2}, {"OptionOSPlatform", 0}}));
    const auto onLinuxLog = onLinux.value("log", std::vector<std::string>());
    const auto windowsLog = windows.value("log", std::vector<std::string>());
    EXPECT_EQ(FromTheQuery(windowsLog, false), FromTheQuery(onLinuxLog, false));
    // The search went through Wine's two devices to the keyboard's interface.
    const std::string path = "    " + WinePath(Devices()[0]);
    EXPECT_NE(std::find(windowsLog.begin(), windowsLog.end(), path), windowsLog.end()) << path;

    const json window = Parsed(windowRun, "x86.window");
    EXPECT_EQ(windowRun.rc, 0) << windowRun.err;
    EXPECT_EQ(window["exitCode"], 0);
    EXPECT_EQ(window["boxes"], json::array());
    EXPECT_EQ(window["checked"], (json{"ZL-A3", "Linux"}));
    EXPECT_EQ(window["textMsg"], onLinux["textMsg"]);
    const auto windowLog = window.value("log", std::vector<std::string>());
    EXPECT_EQ(window["selectedLine"], static_cast<int>(windowLog.size()) - 1);
    // Read before the window closed: the script's log without its CloseDevice entry.
    std::vector<std::string> beforeClose = FromTheQuery(windowsLog, false);
    ASSERT_GE(beforeClose.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(beforeClose.end() - 3, beforeClose.end())),
              (std::vector<std::string>{"", "CloseHandle (HIDHandle)", "  Result = Success"}));
    beforeClose.resize(beforeClose.size() - 3);
    EXPECT_EQ(FromTheQuery(windowLog, false), beforeClose);
}

// watch configures the keyboard there, then the one plugged in while it waits, which Wine's
// HID stack hears of from udevd; it ends at its count.
TEST(RealKernelWine, WatchConfiguresAKeyboardPluggedInLater) {
    if (!e2e::Ran("wine")) GTEST_SKIP() << "wine runs in another guest";
    const json devices = Devices();
    const WineRun watch = Case("x86.watch");
    EXPECT_EQ(watch.rc, 0) << watch.out << watch.err;
    EXPECT_EQ(watch.err, "");
    const std::string was[] = {"ZL-A3 Linux (0x22)", "ZL-B2 DOS (0x45)"};
    for (int k = 0; k < 2; ++k) {
        const std::string line = "OK    " + std::to_string(k + 1) + "  " + WinePath(devices[k], k) + "  serial " +
                                 devices[k].value("serial", std::string()) +
                                 "  ZL-B4 Windows (0x68)  written and verified (was " + was[k] + ")";
        EXPECT_NE(watch.out.find(line), std::string::npos) << line << "\n" << watch.out;
        EXPECT_EQ(devices[k]["config"], 0x68);
    }
    EXPECT_NE(watch.out.find("\n2 configured: 2 written, 0 unchanged, 0 failed"), std::string::npos) << watch.out;
}

// On a USB keyboard (usbhid through vhci-hcd) the Windows tessarinctl finds it by its IDs and
// writes it as the Linux build does: the same answer but the path and the port.
TEST(RealKernelWine, OnAUsbKeyboardTessarinctlWritesAsTheLinuxBuild) {
    if (!e2e::Ran("wine")) GTEST_SKIP() << "wine runs in another guest";
    const json devices = e2e::Devices("wine-usb");
    ASSERT_EQ(devices.size(), 1u) << devices.dump(2);
    const json& keyboard = devices[0];
    EXPECT_EQ(keyboard["serial"], "TSR-WINE-1");
    const WineRun onLinux = Case("usb.linux.write");
    ASSERT_EQ(onLinux.rc, 0) << onLinux.err;
    const json linuxWritten = Parsed(onLinux, "usb.linux.write")["keyboards"][0];
    EXPECT_EQ(linuxWritten["port"], keyboard["port"]);

    const WineRun scan = Case("usb.x86.scan");
    EXPECT_EQ(scan.rc, 0) << scan.err;
    const json interfaces = Parsed(scan, "usb.x86.scan").value("interfaces", json::array());
    ASSERT_EQ(interfaces.size(), 3u) << scan.out;
    const std::string path = interfaces[2].value("path", std::string());
    EXPECT_EQ(interfaces[2]["serial"], "TSR-WINE-1");
    EXPECT_EQ(interfaces[2]["keyboard"], true);

    const WineRun writeRun = Case("usb.x86.write");
    EXPECT_EQ(writeRun.rc, 0) << writeRun.err;
    const json written = Parsed(writeRun, "usb.x86.write")["keyboards"][0];
    json expected = linuxWritten;
    expected["path"] = path;
    expected["port"] = "";  // Wine's interfaces have no USB location
    EXPECT_EQ(written, expected);
    EXPECT_EQ(FromTheQuery(Lines(writeRun.log), true), FromTheQuery(Lines(onLinux.log), true)) << writeRun.log;
    // The Linux write, its put-back, the Windows write: each read, write, verify.
    std::string seen;
    for (const json& report : keyboard.value("setReports", json::array())) {
        const std::string bytes = report;
        seen +=
            (seen.empty() ? "" : " ") + (bytes.rfind("A1 FF ", 0) == 0 ? "W" + bytes.substr(6, 2) : std::string("R"));
    }
    EXPECT_EQ(seen, "R W20 R R W45 R R W20 R");
    e2e::ExpectSettleDelays(devices, 15, "the Wine guest's USB keyboard");
}

// Every request the keyboards saw, in the cases' order: R a read request (answered by a get),
// Wcc a write of cc. Each Windows program meets ZL-B2 DOS (0x45), put back by the Linux build.
TEST(RealKernelWine, TheKeyboardsSawTheRequestsOfEachProgramEachAfterTheSettleDelay) {
    if (!e2e::Ran("wine")) GTEST_SKIP() << "wine runs in another guest";
    const json devices = Devices();
    const std::string back = "R W45 R ";
    const std::string ctl = "R R W20 R R " + back;  // list, write (read, write, verify), read
    const std::string first = "R W20 R " + back + ctl + ctl + "W22 R " + back + "W22 R " + back + "W22 R " + "R W68 R";
    const std::string expected[] = {first, "R W68 R"};
    for (int k = 0; k < 2; ++k) {
        std::string seen;
        for (const json& report : devices[k].value("setReports", json::array())) {
            const std::string bytes = report;
            seen += (seen.empty() ? "" : " ") + (bytes.rfind("B1 00 ", 0) == 0   ? std::string("R")
                                                 : bytes.rfind("A1 FF ", 0) == 0 ? "W" + bytes.substr(6, 2)
                                                                                 : "?" + bytes.substr(0, 8));
        }
        EXPECT_EQ(seen, expected[k]) << "keyboard " << k;
    }
    // 37 sets and 25 gets on the first, 3 and 2 on the second.
    e2e::ExpectSettleDelays(devices, 67, "the Wine guest's keyboards");
}

}  // namespace
}  // namespace tessarin
