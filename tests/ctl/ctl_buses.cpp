// The buses the table's rows run on, and what the rows share.
#include "ctl_cases.h"

#include <sstream>

#include "device/target_identity.h"

namespace tessarin::ctltest {
namespace {

Json Located(Json interface, const std::string& serial, const std::string& port) {
    interface["serial"] = serial;
    interface["port"] = port;
    return interface;
}

// One keyboard whose answer to a read is `answer`, raw and as short as written.
Json Answering(const std::string& answer) {
    Json bus = Bus({Keyboard("hid#kbd-a")});
    bus["interfaces"][0]["keyboard"]["answer"] = answer;
    return bus;
}

// One keyboard that answers the configuration it held before a write to `reads` reads after it.
Json Slow(int reads) {
    Json bus = Bus({Keyboard("hid#kbd-a")});
    bus["interfaces"][0]["keyboard"]["staleReads"] = reads;
    return bus;
}

}  // namespace

const std::map<std::string, Json>& Buses() {
    static const std::map<std::string, Json> buses = {
        {"one", Bus({Keyboard("hid#kbd-a")})},
        {"none", Bus({Mouse("hid#mouse-1"), Mouse("hid#mouse-2")})},
        // The keyboard is there, but the platform cannot list what is.
        {"unlisted",
         [] {
             Json bus = Bus({Keyboard("hid#kbd-a")});
             bus["fail"]["SetupDiGetClassDevsA"] = 13;
             return bus;
         }()},
        // Vendor right and product wrong, then the reverse, then the keyboard.
        {"decoys", Bus({Mouse("hid#mouse-1"), Other("hid#same-vendor", kVendor, "0x4001"),
                        Other("hid#same-product", kOtherVendor, "0x4000"), Keyboard("hid#kbd-a", "0x62")})},
        {"two", Bus({Keyboard("hid#kbd-a", "0x45"), Mouse("hid#mouse-1"), Keyboard("hid#kbd-b", "0x68")})},
        {"locked", Bus({Mouse("hid#mouse-1"), Failing(Keyboard("hid#kbd-a"), "CreateFileA", 5)})},
        {"locked-and-free", Bus({Failing(Keyboard("hid#kbd-a"), "CreateFileA", 5), Keyboard("hid#kbd-b", "0x45")})},
        {"failing", Bus({Failing(Keyboard("hid#kbd-a"), "HidD_GetFeature", 31)})},
        {"odd-answer",
         [] {
             Json bus = Bus({Keyboard("hid#kbd-a")});
             bus["interfaces"][0]["keyboard"]["answer"] = "00 B1 FF 24";
             return bus;
         }()},
        {"forgetful",
         [] {
             Json bus = Bus({Keyboard("hid#kbd-a")});
             bus["interfaces"][0]["keyboard"]["stores"] = "0x00";
             return bus;
         }()},
        {"short-answer", Answering("00 B1 FF")},
        {"foreign-answer", Answering("00 C1 FF 45")},
        // A whole report of another kind: its zeros past the fourth byte are left out.
        {"padded-foreign-answer", Answering("00 42 00 00 00 07 00 00")},
        {"drops-after-save",
         [] {
             Json bus = Bus({Keyboard("hid#kbd-a")});
             bus["interfaces"][0]["keyboard"]["dropsAfterSave"] = true;
             return bus;
         }()},
        {"saves-slowly", Slow(1)},
        {"saves-too-slowly", Slow(2)},
        {"no-feature-report", Bus({Keyboard("hid#kbd-a", "0x45", 0)})},
        // Negative as signed 16-bit numbers, but lengths past the report buffer all the same.
        {"report-32768", Bus({Keyboard("hid#kbd-a", "0x45", 0x8000)})},
        {"report-65535", Bus({Keyboard("hid#kbd-a", "0x45", 0xFFFF)})},
        // One keyboard with two collections: the keys (no feature report) and the configuration.
        {"split", Bus({Keyboard("hid#kbd-a&col01", "0x45", 0), Keyboard("hid#kbd-a&col02", "0x45")})},
        // Serial numbers and ports as the platform reports them; two units share a serial number.
        {"located", Bus({Located(Keyboard("hid#kbd-a"), "SN-1", "1-2"), Mouse("hid#mouse-1"),
                         Located(Keyboard("hid#kbd-b", "0x68"), "SN-2", "1-3.1"),
                         Located(Keyboard("hid#kbd-c", "0x20"), "SN-2", "1-3.2")})},
        {"located-locked", Bus({Failing(Located(Keyboard("hid#kbd-a"), "SN-1", "1-2"), "CreateFileA", 5)})},
    };
    return buses;
}

void PrintTo(const CtlCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A build with the placeholder vendor says so; one with a maker's ID names it alone.
const std::string kNoKeyboard =
    "^tessarinctl: no keyboard with vendor " + kVendor + " and product 0x4000" +
    (TargetVendorIsPlaceholder ? " \\(0xFFF0 is the placeholder vendor ID: no real keyboard carries it\\)" : "") +
    "; `tessarinctl scan` lists what is attached\n$";
const std::string kSeveral =
    "^tessarinctl: 2 keyboards are attached; name one with --device PATH, or act on each with --all:\n"
    "  hid#kbd-a\n  hid#kbd-b\n$";
const std::string kUsageEnd = "; see `tessarinctl --help`\n$";

}  // namespace tessarin::ctltest
