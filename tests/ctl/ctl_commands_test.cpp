// tessarinctl's command lines against small simulated buses: what it prints for a person,
// the JSON for a script, the exit status, and what reached each keyboard.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <optional>
#include <regex>

#include "ctl_run.h"
#include "device/target_identity.h"

namespace tessarin::ctltest {
namespace {

// Works on its own copy of the interface and hands it back, so calls nest, as in
// Failing(Located(Keyboard(...), ...), ...). Serial and port go beside the path, not inside the
// "keyboard" object, because they belong to the interface. An interface that never passes through
// here has neither, and the tool then gives both as empty strings in its JSON.
Json Located(Json interface, const std::string& serial, const std::string& port) {
    interface["serial"] = serial;
    interface["port"] = port;
    return interface;
}

// One keyboard whose answer to a read is `answer`, raw and as short as written.
Json Answering(const std::string& answer) {
    Json bus = Bus({Keyboard("hid#kbd-a")});
    // Set on the first interface, the only one on this bus. The text stands for the whole answer,
    // so "00 B1 FF" is an answer of three bytes and nothing pads it to the 65 bytes of the feature
    // report; the expected error texts quote that same length and those same bytes.
    bus["interfaces"][0]["keyboard"]["answer"] = answer;
    return bus;
}

// One keyboard that answers the configuration it held before a write to `reads` reads after it.
Json Slow(int reads) {
    Json bus = Bus({Keyboard("hid#kbd-a")});
    // One stale read still ends in "written and verified", because the tool reads a second time
    // after a mismatch. With two, both reads give the old 0x45 and the run ends in a verify
    // mismatch, although the keyboard holds the new value by then.
    bus["interfaces"][0]["keyboard"]["staleReads"] = reads;
    return bus;
}

// The simulated buses by name; a row of the table below picks one with its bus member. The order
// inside a bus matters twice: the tool prints what it lists in that order, and KeyboardAfter
// counts positions in it. Putting an interface in front of a keyboard therefore shifts the indexes
// in the rows that use that bus.
const std::map<std::string, Json>& Buses() {
    // Built on the first call and shared by the tests of one process. It stays const, and a test
    // that needs a variation builds its own Json, so no test can change what another one starts
    // from.
    static const std::map<std::string, Json> buses = {
        {"one", Bus({Keyboard("hid#kbd-a")})},
        {"none", Bus({Mouse("hid#mouse-1"), Mouse("hid#mouse-2")})},
        // The keyboard is there, but the platform cannot list what is.
        {"unlisted",
         [] {
             Json bus = Bus({Keyboard("hid#kbd-a")});
             // This failure sits on the bus and not on an interface, so it hits the listing call
             // itself. 13 is the Win32 code whose text, "The data is invalid.", ends the expected
             // messages.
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
             // The frame is the one a read expects and only the last byte, 0x24, is outside the
             // table. The tool therefore reports the value as the keyboard's configuration and
             // still fails. In "foreign-answer" it is the other way round: 0x45 would be a valid
             // configuration, but the second byte is C1 and not B1, so nothing is decoded.
             bus["interfaces"][0]["keyboard"]["answer"] = "00 B1 FF 24";
             return bus;
         }()},
        {"forgetful",
         [] {
             Json bus = Bus({Keyboard("hid#kbd-a")});
             // Whatever is written, the keyboard keeps 0x00. The write is still counted, so the
             // bus file ends with "0x00" and one write, and reading again cannot make the mismatch
             // go away.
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
             // The new value is stored first and the send fails afterwards. That is why the row
             // for this bus expects 0x20 and one write in the file while the tool reports an error
             // and gives no configuration.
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

// What one keyboard of the bus file must hold once the tool has exited. It is compared with the
// file and not with the tool's own report, so a run that claims a write it did not make, or hides
// one it made, fails here.
struct KeyboardAfter {
    // Position in the bus's "interfaces" array, counted from 0 with mice and other devices
    // included. On the bus "two" the mouse is at 1, so the second keyboard is 2.
    int interface;
    // The stored configuration as the file spells it, with the prefix and two digits, such as
    // "0x45". It is compared as text.
    std::string config;
    // Writes the keyboard has taken since the bus was made. It tells a rewrite from no write when
    // the value stays the same: storing ZL-B2 DOS over itself gives 0, and the same command with
    // --force gives 1.
    int writes;
};

// One row of the table: a bus, a command line and what must come of it. Whether out or json is
// used follows from the arguments alone, so a row with --json leaves out empty and the other rows
// leave json empty.
struct CtlCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores only; GoogleTest refuses other names.
    std::string name;
    // A key of Buses(). A name that is not there makes the lookup throw, which fails that one
    // test.
    std::string bus;
    // The command line after the program's name. The option that names the bus file is added by
    // the run itself and must not be repeated here.
    std::vector<std::string> args;
    // The statuses the rows expect: 0 for success, 1 for a failure, 2 for a bad command line, 3
    // when no keyboard fits, 4 when one cannot be opened, 5 when several fit and none was chosen.
    // With several keyboards the worst one counts, so one locked and one written give 4.
    int status;
    // Every line of standard output, exactly; with --json, checks of the parsed object instead.
    std::vector<std::string> out;
    // Only the pointers named here are compared, so further members of the output go unnoticed. An
    // expected nullptr means that the member is there and holds null; leaving the member out of
    // the output fails the row.
    std::map<std::string, Json> json;  // JSON pointer -> value
    // This is a regular expression, so literal parentheses, brackets and backslashes in a message
    // need escaping. A pattern without ^ and $ accepts more text around it, as the row that only
    // looks for "--all" does.
    std::string err;                   // a pattern searched in standard error; empty: nothing printed
    // An empty list means that the bus file is not looked at, not that it must be unchanged. A row
    // that has to prove nothing was written says so with the old configuration and 0 writes.
    std::vector<KeyboardAfter> after;  // the bus file afterwards
};

// GoogleTest finds this through the type's namespace and uses it wherever it shows a parameter.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const CtlCase& c, std::ostream* os) { *os << c.name; }

// Splits at line breaks and drops them. A break at the very end adds no empty line, so "a\nb\n"
// gives two lines and an empty text gives none, while "a\n\n" gives "a" and an empty line. A last
// line with no break after it looks the same as one that has it.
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
// Fits the bus "two" alone: it names that bus's keyboards in bus order, with the number in front.
// The row with two keyboards of one serial number spells out its own text, because the sentence
// differs once --device was given.
const std::string kSeveral =
    "^tessarinctl: 2 keyboards are attached; name one with --device PATH, or act on each with --all:\n"
    "  hid#kbd-a\n  hid#kbd-b\n$";
// The common end of the usage errors. The line break followed by $ also requires that nothing is
// printed after the hint.
const std::string kUsageEnd = "; see `tessarinctl --help`\n$";
// The same message as kUnlistedJson, with the program's name in front and the full stop escaped.
// The two stay separate because this one is searched as a pattern and the other is compared as
// plain text; a change of the wording has to be made in both.
const std::string kUnlisted =
    "^tessarinctl: the HID interfaces could not be listed: SetupDiGetClassDevsA failed: The data is invalid\\.\n$";
const std::string kUnlistedJson =
    "the HID interfaces could not be listed: SetupDiGetClassDevsA failed: The data is invalid.";

// clang-format off
const CtlCase kCases[] = {
    // One keyboard.
    {"list", "one", {"list"}, 0, {"hid#kbd-a  version 0x0100  feature report 65 bytes  ZL-B2 DOS (0x45)"}, {}, "",
     {{0, "0x45", 0}}},
    {"read", "one", {"read"}, 0, {"hid#kbd-a  ZL-B2 DOS (0x45)"}, {}, "", {{0, "0x45", 0}}},
    {"read_json", "one", {"read", "--json"}, 0, {},
     {{"/keyboards/0/path", "hid#kbd-a"}, {"/keyboards/0/vendorId", kVendor}, {"/keyboards/0/productId", "0x4000"},
      {"/keyboards/0/version", "0x0100"}, {"/keyboards/0/model", "ZL-B2"}, {"/keyboards/0/host", "DOS"},
      {"/keyboards/0/config", "0x45"}, {"/keyboards/0/error", nullptr}},
     "", {}},
    {"write", "one", {"write", "--model", "zl-a1", "--host", "LINUX"}, 0,
     {"hid#kbd-a  ZL-A1 Linux (0x20)  written and verified (was ZL-B2 DOS (0x45))"}, {}, "", {{0, "0x20", 1}}},
    {"write_json", "one", {"write", "--json", "--model=ZL-B4", "--host=Windows"}, 0, {},
     {{"/keyboards/0/model", "ZL-B4"}, {"/keyboards/0/host", "Windows"}, {"/keyboards/0/config", "0x68"},
      {"/keyboards/0/changed", true}, {"/keyboards/0/error", nullptr}, {"/keyboards/0/status", 0},
      {"/keyboards/0/verified", true},
      {"/keyboards/0/before", {{"model", "ZL-B2"}, {"host", "DOS"}, {"config", "0x45"}}}},
     "", {{0, "0x68", 1}}},
    {"write_unchanged", "one", {"write", "--model", "ZL-B2", "--host", "dos"}, 0,
     {"hid#kbd-a  ZL-B2 DOS (0x45)  unchanged"}, {}, "", {{0, "0x45", 0}}},
    {"write_unchanged_json", "one", {"write", "--model", "ZL-B2", "--host", "dos", "--json"}, 0, {},
     {{"/keyboards/0/changed", false}, {"/keyboards/0/config", "0x45"}, {"/keyboards/0/before/config", "0x45"},
      {"/keyboards/0/verified", false}},
     "", {{0, "0x45", 0}}},
    {"write_force", "one", {"write", "--model", "ZL-B2", "--host", "DOS", "--force"}, 0,
     {"hid#kbd-a  ZL-B2 DOS (0x45)  written and verified (was ZL-B2 DOS (0x45))"}, {}, "", {{0, "0x45", 1}}},
    {"write_no_verify_json", "one", {"write", "--model", "ZL-A3", "--host", "Windows", "--no-verify", "--json"}, 0, {},
     {{"/keyboards/0/changed", true}, {"/keyboards/0/verified", false}, {"/keyboards/0/before/config", "0x45"},
      {"/keyboards/0/config", "0x62"}},
     "", {{0, "0x62", 1}}},
    {"write_no_verify", "one", {"write", "--model", "ZL-A3", "--host", "Windows", "--no-verify"}, 0,
     {"hid#kbd-a  ZL-A3 Windows (0x62)  written, not verified (was ZL-B2 DOS (0x45))"}, {}, "", {{0, "0x62", 1}}},

    // No keyboard.
    {"none_list", "none", {"list"}, 3, {}, {}, kNoKeyboard, {}},
    {"none_write_json", "none", {"write", "--model", "ZL-A1", "--host", "Linux", "--json"}, 3, {},
     {{"/keyboards", Json::array()}}, kNoKeyboard, {}},

    // A listing that failed is a failure, not an empty bus; the keyboard is left alone.
    {"unlisted_scan", "unlisted", {"scan"}, 1, {}, {}, kUnlisted, {}},
    {"unlisted_scan_json", "unlisted", {"scan", "--json"}, 1, {},
     {{"/interfaces", Json::array()}, {"/error", kUnlistedJson}}, kUnlisted, {}},
    {"unlisted_list", "unlisted", {"list"}, 1, {}, {}, kUnlisted, {}},
    {"unlisted_read_json", "unlisted", {"read", "--json"}, 1, {},
     {{"/keyboards", Json::array()}, {"/error", kUnlistedJson}}, kUnlisted, {}},
    {"unlisted_write_all", "unlisted", {"write", "--all", "--model", "ZL-A1", "--host", "Linux"}, 1, {}, {},
     kUnlisted, {{0, "0x45", 0}}},
    {"unlisted_write_device_json", "unlisted",
     {"write", "--device", "hid#kbd-a", "--model", "ZL-A1", "--host", "Linux", "--json"}, 1, {},
     {{"/keyboards", Json::array()}, {"/error", kUnlistedJson}}, kUnlisted, {{0, "0x45", 0}}},

    // The keyboard behind interfaces that carry one of its IDs.
    {"decoys_read", "decoys", {"read"}, 0, {"hid#kbd-a  ZL-A3 Windows (0x62)"}, {}, "", {}},
    {"decoys_scan", "decoys", {"scan"}, 0,
     {"hid#mouse-1  vendor " + kOtherVendor + "  product 0x1000  version 0x0110  usage page 0x0001  usage 0x0002  feature report 0 bytes  opened",
      "hid#same-vendor  vendor " + kVendor + "  product 0x4001  version 0x0110  usage page 0x0001  usage 0x0002  feature report 0 bytes  opened",
      "hid#same-product  vendor " + kOtherVendor + "  product 0x4000  version 0x0110  usage page 0x0001  usage 0x0002  feature report 0 bytes  opened",
      "hid#kbd-a  vendor " + kVendor + "  product 0x4000  version 0x0100  usage page 0xFF00  usage 0x0001  feature report 65 bytes  opened  [keyboard]"},
     {}, "", {{3, "0x62", 0}}},
    {"decoys_scan_json", "decoys", {"scan", "--json"}, 0, {},
     {{"/interfaces/1/vendorId", kVendor}, {"/interfaces/1/productId", "0x4001"}, {"/interfaces/1/keyboard", false},
      {"/interfaces/3/path", "hid#kbd-a"}, {"/interfaces/3/usagePage", "0xFF00"}, {"/interfaces/3/usage", "0x0001"},
      {"/interfaces/3/featureReportByteLength", 65}, {"/interfaces/3/opened", true}, {"/interfaces/3/error", nullptr},
      {"/interfaces/3/keyboard", true}, {"/interfaces/3/version", "0x0100"}},
     "", {}},

    // Two keyboards.
    {"two_read_refused", "two", {"read"}, 5, {}, {}, kSeveral, {}},
    {"two_write_refused", "two", {"write", "--model", "ZL-A1", "--host", "Linux"}, 5, {}, {}, kSeveral,
     {{0, "0x45", 0}, {2, "0x68", 0}}},
    {"two_write_refused_json", "two", {"write", "--model", "ZL-A1", "--host", "Linux", "--json"}, 5, {},
     {{"/keyboards/0/path", "hid#kbd-a"}, {"/keyboards/1/path", "hid#kbd-b"}, {"/keyboards/1/changed", false},
      {"/keyboards/1/config", nullptr}, {"/keyboards/0/status", 5}, {"/keyboards/1/status", 5}},
     kSeveral, {}},
    {"two_list", "two", {"list"}, 0,
     {"hid#kbd-a  version 0x0100  feature report 65 bytes  ZL-B2 DOS (0x45)",
      "hid#kbd-b  version 0x0100  feature report 65 bytes  ZL-B4 Windows (0x68)"},
     {}, "", {}},
    // Served side by side, each line as its keyboard is done: the unchanged one first.
    {"two_write_all", "two", {"write", "--all", "--model", "ZL-B4", "--host", "Windows"}, 0,
     {"hid#kbd-b  ZL-B4 Windows (0x68)  unchanged",
      "hid#kbd-a  ZL-B4 Windows (0x68)  written and verified (was ZL-B2 DOS (0x45))"},
     {}, "", {{0, "0x68", 1}, {2, "0x68", 0}}},
    {"two_write_device", "two", {"write", "--device", "hid#kbd-b", "--model", "ZL-A1", "--host", "Linux"}, 0,
     {"hid#kbd-b  ZL-A1 Linux (0x20)  written and verified (was ZL-B4 Windows (0x68))"}, {}, "",
     {{0, "0x45", 0}, {2, "0x20", 1}}},
    {"two_read_all_json", "two", {"read", "--all", "--json"}, 0, {},
     {{"/keyboards/0/config", "0x45"}, {"/keyboards/1/config", "0x68"}, {"/keyboards/1/model", "ZL-B4"}}, "", {}},
    {"two_read_unknown_device", "two", {"read", "--device", "hid#mouse-1"}, 3, {}, {},
     "^tessarinctl: no keyboard at hid#mouse-1; `tessarinctl list` shows the keyboards' paths\n$", {}},

    // A keyboard that cannot be opened: its IDs come from the platform's description.
    {"locked_list", "locked", {"list"}, 4, {"hid#kbd-a  error: cannot be opened: Access is denied."}, {}, "", {}},
    {"locked_read_json", "locked", {"read", "--json"}, 4, {},
     {{"/keyboards/0/vendorId", kVendor}, {"/keyboards/0/productId", "0x4000"}, {"/keyboards/0/config", nullptr},
      {"/keyboards/0/model", nullptr}, {"/keyboards/0/error", "cannot be opened: Access is denied."},
      {"/keyboards/0/status", 4}},
     "", {}},
    {"locked_scan", "locked", {"scan"}, 0,
     {"hid#mouse-1  vendor " + kOtherVendor + "  product 0x1000  version 0x0110  usage page 0x0001  usage 0x0002  feature report 0 bytes  opened",
      "hid#kbd-a  vendor " + kVendor + "  product 0x4000  version 0x0100  not opened: Access is denied.  [keyboard]"},
     {}, "", {}},
    {"locked_scan_json", "locked", {"scan", "--json"}, 0, {},
     {{"/interfaces/1/opened", false}, {"/interfaces/1/error", "Access is denied."}, {"/interfaces/1/keyboard", true},
      {"/interfaces/1/usagePage", nullptr}, {"/interfaces/1/featureReportByteLength", nullptr}},
     "", {}},
    // The worst status of all keyboards wins; the one that opens is still configured.
    {"locked_and_free_write_all", "locked-and-free", {"write", "--all", "--model", "ZL-A2", "--host", "DOS"}, 4,
     {"hid#kbd-a  error: cannot be opened: Access is denied.",
      "hid#kbd-b  ZL-A2 DOS (0x41)  written and verified (was ZL-B2 DOS (0x45))"},
     {}, "", {{0, "0x45", 0}, {1, "0x41", 1}}},
    // Each keyboard says the status it alone would give.
    {"locked_and_free_write_all_json", "locked-and-free",
     {"write", "--all", "--model", "ZL-A2", "--host", "DOS", "--json"}, 4, {},
     {{"/keyboards/0/status", 4}, {"/keyboards/0/before", nullptr}, {"/keyboards/0/changed", false},
      {"/keyboards/1/status", 0}, {"/keyboards/1/before/model", "ZL-B2"}, {"/keyboards/1/verified", true}},
     "", {{0, "0x45", 0}, {1, "0x41", 1}}},

    // Failures of the keyboard itself.
    {"failing_read", "failing", {"read"}, 1,
     {"hid#kbd-a  error: the answer to the read request did not come: A device attached to the system is not "
      "functioning.; replug the keyboard and retry"},
     {}, "", {}},
    {"failing_write_writes_nothing", "failing", {"write", "--model", "ZL-A1", "--host", "Linux", "--json"}, 1, {},
     {{"/keyboards/0/changed", false}, {"/keyboards/0/config", nullptr}, {"/keyboards/0/before", nullptr},
      {"/keyboards/0/status", 1}},
     "", {{0, "0x45", 0}}},
    {"odd_answer_read", "odd-answer", {"read"}, 1,
     {"hid#kbd-a  0x24 (not in the table)  error: the keyboard answered 0x24, which is no configuration of the "
      "table; store one with `tessarinctl write --model MODEL --host HOST`"},
     {}, "", {}},
    {"odd_answer_read_json", "odd-answer", {"read", "--json"}, 1, {},
     {{"/keyboards/0/config", "0x24"}, {"/keyboards/0/model", nullptr}, {"/keyboards/0/host", nullptr}}, "", {}},
    {"forgetful_write", "forgetful", {"write", "--model", "ZL-A1", "--host", "Linux"}, 1,
     {"hid#kbd-a  error: verify mismatch: wrote ZL-A1 Linux (0x20), the keyboard holds 0x00 (not in the table); "
      "retry, and replace the keyboard if it keeps happening"},
     {}, "", {{0, "0x00", 1}}},
    {"forgetful_write_json", "forgetful", {"write", "--model", "ZL-A1", "--host", "Linux", "--json"}, 1, {},
     {{"/keyboards/0/changed", true}, {"/keyboards/0/config", "0x00"}, {"/keyboards/0/model", nullptr},
      {"/keyboards/0/verified", false}, {"/keyboards/0/before/config", "0x45"}, {"/keyboards/0/status", 1}},
     "", {}},
    // An answer that is no read answer is never decoded, and a write is not blamed on it.
    {"short_answer_read", "short-answer", {"read"}, 1,
     {"hid#kbd-a  error: the keyboard gave an unexpected answer (3 bytes: 00 B1 FF) to the read request; replug "
      "the keyboard and retry"},
     {}, "", {}},
    {"short_answer_write_json", "short-answer", {"write", "--model", "ZL-A1", "--host", "Linux", "--json"}, 1, {},
     {{"/keyboards/0/config", nullptr}, {"/keyboards/0/changed", false}, {"/keyboards/0/before", nullptr},
      {"/keyboards/0/error", "the keyboard gave an unexpected answer (3 bytes: 00 B1 FF) to the read request; "
                             "replug the keyboard and retry"}},
     "", {{0, "0x45", 0}}},
    {"foreign_answer_read", "foreign-answer", {"read"}, 1,
     {"hid#kbd-a  error: the keyboard gave an unexpected answer (4 bytes: 00 C1 FF 45) to the read request; "
      "replug the keyboard and retry"},
     {}, "", {}},
    {"padded_foreign_answer_read", "padded-foreign-answer", {"read"}, 1,
     {"hid#kbd-a  error: the keyboard gave an unexpected answer (8 bytes: 00 42 00 00 00 07 ..) to the read "
      "request; replug the keyboard and retry"},
     {}, "", {}},
    // The keyboard stored the write and left the bus before it confirmed it.
    {"drops_after_save_write", "drops-after-save", {"write", "--model", "ZL-A1", "--host", "Linux"}, 1,
     {"hid#kbd-a  error: the write may have reached the keyboard; run `tessarinctl read` (the send failed: The "
      "device is not connected.)"},
     {}, "", {{0, "0x20", 1}}},
    {"drops_after_save_write_json", "drops-after-save", {"write", "--model", "ZL-A1", "--host", "Linux", "--json"},
     1, {},
     {{"/keyboards/0/config", nullptr}, {"/keyboards/0/model", nullptr}, {"/keyboards/0/before/config", "0x45"},
      {"/keyboards/0/verified", false}, {"/keyboards/0/status", 1}, {"/interrupted", false}},
     "", {{0, "0x20", 1}}},
    // A mismatch is read once more: the keyboard is blamed only when it repeats.
    {"saves_slowly_write", "saves-slowly", {"write", "--model", "ZL-A1", "--host", "Linux"}, 0,
     {"hid#kbd-a  ZL-A1 Linux (0x20)  written and verified (was ZL-B2 DOS (0x45))"}, {}, "", {{0, "0x20", 1}}},
    {"saves_too_slowly_write", "saves-too-slowly", {"write", "--model", "ZL-A1", "--host", "Linux"}, 1,
     {"hid#kbd-a  error: verify mismatch: wrote ZL-A1 Linux (0x20), the keyboard holds ZL-B2 DOS (0x45); retry, and "
      "replace the keyboard if it keeps happening"},
     {}, "", {{0, "0x20", 1}}},
    {"no_feature_report", "no-feature-report", {"read"}, 1,
     {"hid#kbd-a  error: has no feature report (Feature Report Byte Length 0): transfers refused; this interface "
      "carries the keyboard's IDs but not its configuration report, `tessarinctl scan` shows the interfaces"},
     {}, "", {}},
    {"report_32768_read", "report-32768", {"read"}, 1,
     {"hid#kbd-a  error: its feature report of 32768 bytes is longer than the 65-byte report buffer: transfers "
      "refused"},
     {}, "", {{0, "0x45", 0}}},
    {"report_32768_list_json", "report-32768", {"list", "--json"}, 1, {},
     {{"/keyboards/0/featureReportByteLength", 32768}, {"/keyboards/0/status", 1}}, "", {{0, "0x45", 0}}},
    {"report_65535_write", "report-65535", {"write", "--model", "ZL-A1", "--host", "Linux"}, 1,
     {"hid#kbd-a  error: its feature report of 65535 bytes is longer than the 65-byte report buffer: transfers "
      "refused"},
     {}, "", {{0, "0x45", 0}}},

    {"split_read", "split", {"read"}, 0, {"hid#kbd-a&col02  ZL-B2 DOS (0x45)"}, {}, "", {}},
    {"split_list", "split", {"list"}, 0, {"hid#kbd-a&col02  version 0x0100  feature report 65 bytes  ZL-B2 DOS (0x45)"},
     {}, "", {}},

    // Bad command lines change nothing.
    {"no_verb", "one", {}, 2, {}, {}, "^tessarinctl: no verb given; the verbs are list, read, write, scan, watch" + kUsageEnd, {}},
    {"unknown_verb", "one", {"show"}, 2, {}, {}, "^tessarinctl: unknown verb \"show\"; the verbs are list, read, write, scan, watch" + kUsageEnd, {}},
    {"unknown_model", "one", {"write", "--model", "ZL-C1", "--host", "Linux"}, 2, {}, {},
     "^tessarinctl: unknown model \"ZL-C1\"; the models are ZL-A1, ZL-A2, ZL-A3, ZL-B1, ZL-B2, ZL-B3, ZL-B4" + kUsageEnd,
     {{0, "0x45", 0}}},
    {"unknown_host", "one", {"write", "--model", "ZL-A1", "--host", "OS/2"}, 2, {}, {},
     "^tessarinctl: unknown host \"OS/2\"; the hosts are Linux, DOS, Windows" + kUsageEnd, {}},
    {"watch_without_model", "one", {"watch", "--host", "Linux"}, 2, {}, {},
     "^tessarinctl: watch needs --model MODEL \\(one of " , {{0, "0x45", 0}}},
    {"watch_count_zero", "one", {"watch", "--model", "ZL-A1", "--host", "Linux", "--count", "0"}, 2, {}, {},
     "^tessarinctl: --count needs a number of keyboards from 1 to 999999, not \"0\"" + kUsageEnd, {{0, "0x45", 0}}},
    {"watch_timeout_not_a_number", "one", {"watch", "--model", "ZL-A1", "--host", "Linux", "--timeout", "1,5"}, 2,
     {}, {}, "^tessarinctl: --timeout needs a number of seconds above 0 and up to 3600, not \"1,5\"" + kUsageEnd,
     {{0, "0x45", 0}}},
    {"watch_takes_no_device", "one", {"watch", "--model", "ZL-A1", "--host", "Linux", "--all"}, 2, {}, {},
     "--all", {{0, "0x45", 0}}},
    {"write_without_host", "one", {"write", "--model", "ZL-A1"}, 2, {}, {},
     "^tessarinctl: write needs --host HOST \\(one of Linux, DOS, Windows\\)" + kUsageEnd, {}},
    {"device_and_all", "two", {"read", "--all", "--device", "hid#kbd-a"}, 2, {}, {},
     "^tessarinctl: --device and --all exclude each other" + kUsageEnd, {}},
    {"force_on_read", "one", {"read", "--force"}, 2, {}, {}, "^tessarinctl: --force does not apply to read" + kUsageEnd, {}},
    {"unknown_option", "one", {"list", "--verbose"}, 2, {}, {}, "^tessarinctl: unknown option --verbose" + kUsageEnd, {}},
    {"option_without_value", "one", {"read", "--device"}, 2, {}, {}, "^tessarinctl: --device needs a value" + kUsageEnd, {}},
    {"two_verbs", "one", {"read", "list"}, 2, {}, {}, "^tessarinctl: unexpected argument \"list\"" + kUsageEnd, {}},
    {"repeated_model", "one", {"write", "--model", "ZL-A1", "--host", "Linux", "--model=ZL-A2"}, 2, {}, {},
     "^tessarinctl: --model is given twice" + kUsageEnd, {{0, "0x45", 0}}},
    {"value_on_a_switch", "one", {"read", "--all=yes"}, 2, {}, {}, "^tessarinctl: --all takes no value" + kUsageEnd, {}},
    {"wait_lock_not_a_number", "one", {"read", "--wait-lock", "1s"}, 2, {}, {},
     "^tessarinctl: --wait-lock needs a number of seconds from 0 to 3600, not \"1s\"" + kUsageEnd, {}},
    {"wait_lock_negative", "one", {"read", "--wait-lock=-1"}, 2, {}, {},
     "^tessarinctl: --wait-lock needs a number of seconds from 0 to 3600, not \"-1\"" + kUsageEnd, {}},
    {"wait_lock_too_long", "one", {"read", "--wait-lock=3600.5"}, 2, {}, {},
     "^tessarinctl: --wait-lock needs a number of seconds from 0 to 3600, not \"3600.5\"" + kUsageEnd, {}},
    {"wait_lock_on_scan", "one", {"scan", "--wait-lock", "1"}, 2, {}, {},
     "^tessarinctl: --wait-lock does not apply to scan" + kUsageEnd, {}},
    {"wait_lock_decimal", "one", {"write", "--model", "ZL-A1", "--host", "Linux", "--wait-lock", ".25"}, 0,
     {"hid#kbd-a  ZL-A1 Linux (0x20)  written and verified (was ZL-B2 DOS (0x45))"}, {}, "", {{0, "0x20", 1}}},
    // What the user typed reaches the terminal escaped: no line break, escape sequence or control byte.
    {"escaped_verb", "one", {"sh\x1b[31mow\n"}, 2, {}, {},
     "^tessarinctl: unknown verb \"sh\\\\u001B\\[31mow\\\\n\"; the verbs are", {}},
    {"escaped_option", "one", {"list", "--ver\abose"}, 2, {}, {},
     "^tessarinctl: unknown option --ver\\\\u0007bose" + kUsageEnd, {}},
    {"escaped_model", "one", {"write", "--model", "ZL\r\"1", "--host", "Linux"}, 2, {}, {},
     "^tessarinctl: unknown model \"ZL\\\\r\\\\\"1\"; the models are", {}},
    {"escaped_device", "two", {"read", "--device", "hid#kbd-a\nhid#kbd-b"}, 3, {}, {},
     "^tessarinctl: no keyboard at hid#kbd-a\\\\nhid#kbd-b; `tessarinctl list` shows the keyboards' paths\n$", {}},

    // Serial numbers and ports: shown where the platform has them, and chosen by --device.
    {"located_list", "located", {"list"}, 0,
     {"hid#kbd-a  serial SN-1  port 1-2  version 0x0100  feature report 65 bytes  ZL-B2 DOS (0x45)",
      "hid#kbd-b  serial SN-2  port 1-3.1  version 0x0100  feature report 65 bytes  ZL-B4 Windows (0x68)",
      "hid#kbd-c  serial SN-2  port 1-3.2  version 0x0100  feature report 65 bytes  ZL-A1 Linux (0x20)"},
     {}, "", {}},
    {"located_list_json", "located", {"list", "--json"}, 0, {},
     {{"/keyboards/0/serial", "SN-1"}, {"/keyboards/0/port", "1-2"}, {"/keyboards/2/serial", "SN-2"},
      {"/keyboards/2/port", "1-3.2"}},
     "", {}},
    {"located_scan", "located", {"scan"}, 0,
     {"hid#kbd-a  serial SN-1  port 1-2  vendor " + kVendor + "  product 0x4000  version 0x0100  usage page 0xFF00  usage 0x0001  feature report 65 bytes  opened  [keyboard]",
      "hid#mouse-1  vendor " + kOtherVendor + "  product 0x1000  version 0x0110  usage page 0x0001  usage 0x0002  feature report 0 bytes  opened",
      "hid#kbd-b  serial SN-2  port 1-3.1  vendor " + kVendor + "  product 0x4000  version 0x0100  usage page 0xFF00  usage 0x0001  feature report 65 bytes  opened  [keyboard]",
      "hid#kbd-c  serial SN-2  port 1-3.2  vendor " + kVendor + "  product 0x4000  version 0x0100  usage page 0xFF00  usage 0x0001  feature report 65 bytes  opened  [keyboard]"},
     {}, "", {}},
    {"located_scan_json", "located", {"scan", "--json"}, 0, {},
     {{"/interfaces/0/serial", "SN-1"}, {"/interfaces/0/port", "1-2"}, {"/interfaces/1/serial", ""},
      {"/interfaces/1/port", ""}},
     "", {}},
    {"unlocated_read_json", "one", {"read", "--json"}, 0, {}, {{"/keyboards/0/serial", ""}, {"/keyboards/0/port", ""}},
     "", {}},
    {"located_locked_list_json", "located-locked", {"list", "--json"}, 4, {},
     {{"/keyboards/0/serial", "SN-1"}, {"/keyboards/0/port", "1-2"}, {"/keyboards/0/status", 4}}, "", {}},
    {"located_read_serial", "located", {"read", "--device", "serial:SN-1"}, 0,
     {"hid#kbd-a  serial SN-1  port 1-2  ZL-B2 DOS (0x45)"}, {}, "", {}},
    {"located_write_port", "located", {"write", "--device", "port:1-3.2", "--model", "ZL-B4", "--host", "Windows"}, 0,
     {"hid#kbd-c  serial SN-2  port 1-3.2  ZL-B4 Windows (0x68)  written and verified (was ZL-A1 Linux (0x20))"}, {},
     "", {{0, "0x45", 0}, {2, "0x68", 0}, {3, "0x68", 1}}},
    {"located_write_serial_several", "located",
     {"write", "--device", "serial:SN-2", "--model", "ZL-A1", "--host", "Linux", "--json"}, 5, {},
     {{"/keyboards/0/path", "hid#kbd-b"}, {"/keyboards/1/path", "hid#kbd-c"}, {"/keyboards/1/status", 5}},
     "^tessarinctl: 2 keyboards match --device serial:SN-2; name one by its path, or act on each with --all:\n"
     "  hid#kbd-b\n  hid#kbd-c\n$",
     {{2, "0x68", 0}, {3, "0x20", 0}}},
    {"located_write_serial_all", "located",
     {"write", "--device", "serial:SN-2", "--all", "--model", "ZL-A1", "--host", "Linux"}, 0,
     {"hid#kbd-c  serial SN-2  port 1-3.2  ZL-A1 Linux (0x20)  unchanged",
      "hid#kbd-b  serial SN-2  port 1-3.1  ZL-A1 Linux (0x20)  written and verified (was ZL-B4 Windows (0x68))"},
     {}, "", {{0, "0x45", 0}, {2, "0x20", 1}, {3, "0x20", 0}}},
    {"located_read_serial_none", "located", {"read", "--device", "serial:SN-9"}, 3, {}, {},
     "^tessarinctl: no keyboard with the serial number SN-9; `tessarinctl list` shows the keyboards' serial "
     "numbers\n$",
     {}},
    {"located_read_port_none", "located", {"read", "--device", "port:1-4"}, 3, {}, {},
     "^tessarinctl: no keyboard at the USB port 1-4; `tessarinctl list` shows the keyboards' ports\n$", {}},
    // A keyboard without a serial number is not chosen by an empty one.
    {"serial_empty", "one", {"read", "--device", "serial:"}, 2, {}, {},
     "^tessarinctl: --device \"serial:\" names no serial number or port" + kUsageEnd, {}},

    // The version and the IDs for a script.
    {"version_json", "none", {"--version", "--json"}, 0, {},
     {{"/schemaVersion", 1}, {"/program", "tessarinctl"}, {"/version", "1.0.0"}, {"/vendorId", kVendor},
      {"/productId", "0x4000"}, {"/placeholderVendorId", TargetVendorIsPlaceholder}},
     "", {}},
};
// clang-format on

class CtlCommand : public ::testing::TestWithParam<CtlCase> {};

// Runs one row from start to end: the bus is written to a folder of its own, the tool runs on it
// as a command, and then the status, standard error, standard output and the bus file are checked
// in turn. Most checks are EXPECT, so one run shows the differences together; only output that
// cannot be parsed, or that lacks an expected member, ends the test early.
TEST_P(CtlCommand, PrintsAndExitsAsExpected) {
    const CtlCase& c = GetParam();
    // A new folder for this row alone. Rows write to their keyboards, so sharing one would make
    // the outcome depend on the order in which the tests run.
    const BusFolder folder(Buses().at(c.bus));
    const CtlRun run = folder.Run(c.args);

    EXPECT_EQ(run.status, c.status) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    // An empty pattern would match whatever was printed, so silence needs a comparison of its own.
    if (c.err.empty())
        EXPECT_EQ(run.err, "");
    else
        EXPECT_TRUE(std::regex_search(run.err, std::regex(c.err))) << "stderr:\n" << run.err;

    // Looks for the exact word anywhere on the command line. The rows spell the switch as a word
    // of its own, before or after the other options.
    const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
    // Without --json the lines are compared as a whole list, so their order and their number
    // count. A row with an empty list thereby also checks that a refused command printed nothing
    // on standard output.
    if (!json) {
        EXPECT_EQ(Lines(run.out), c.out);
    } else {
        // The last argument turns the parser's exceptions off. Text that is not JSON then gives a
        // discarded value, and the next check can fail with the output itself in its message.
        const Json printed = Json::parse(run.out, nullptr, false);
        ASSERT_FALSE(printed.is_discarded()) << "not JSON:\n" << run.out;
        for (const auto& [pointer, expected] : c.json) {
            const Json::json_pointer at(pointer);
            // Asked before the value is fetched, because at() throws on a const object when the
            // pointer leads nowhere, and the exception would not show the output.
            ASSERT_TRUE(printed.contains(at)) << pointer << " missing in\n" << run.out;
            EXPECT_EQ(printed.at(at), expected) << pointer;
        }
        // The default of 0 differs from the wanted 1, so an object without the member fails too.
        // The check also covers the objects printed for an empty bus and for a failed listing.
        EXPECT_EQ(printed.value("schemaVersion", 0), 1) << "every object names its schema";
        const Json::json_pointer first("/keyboards/0");
        // Objects without a first keyboard skip this part: the output of scan and of --version,
        // and an empty "keyboards" array. Only the first entry is looked at.
        if (printed.contains(first)) {
            // "changed", "before" and "verified" belong to write alone; each keyboard has its status.
            const bool write = std::find(c.args.begin(), c.args.end(), "write") != c.args.end();
            // Compared with write in both directions. For read and list the check is that these
            // members are absent, so a script cannot take a plain reading for the result of a
            // write.
            for (const char* key : {"changed", "before", "verified"})
                EXPECT_EQ(printed.at(first).contains(key), write) << key;
            EXPECT_TRUE(printed.at(first).contains("status"));
        }
    }

    // Read back from disk after the tool has ended, so it shows what the run left there and not
    // what the test put in. The loop below refers into this object, so it has to stay a named
    // variable.
    const Json bus = folder.Bus();
    for (const KeyboardAfter& k : c.after) {
        // Indexing a const Json does not add or check anything, so the row's index has to name an
        // entry that exists and is a keyboard. A mouse's position would not do.
        const Json& kb = bus["interfaces"][static_cast<std::size_t>(k.interface)]["keyboard"];
        EXPECT_EQ(kb.value("config", ""), k.config) << "keyboard at interface " << k.interface;
        // The default of -1 cannot be mistaken for a count, so a bus file without the counter
        // fails even where 0 writes are expected.
        EXPECT_EQ(kb.value("writes", -1), k.writes) << "keyboard at interface " << k.interface;
    }
}

// Turns the rows into separate tests named after them, such as
// Table/CtlCommand.PrintsAndExitsAsExpected/two_list. One row can be run alone with a filter, and
// a failure is reported under the row's name.
INSTANTIATE_TEST_SUITE_P(Table, CtlCommand, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CtlCase>& param) { return param.param.name; });

// A failed send says "could not be sent" only for an error that proves nothing left (a
// refused call: the handle, the parameters, the access); every other error, one that no list
// names included, may have reached the keyboard, and a write's `changed` is then not known.
TEST(CtlSendFailure, OnlyARefusalSaysNothingWasSent) {
    // One Win32 error code and whether it proves that the send was refused before anything left.
    struct Case {
        api::DWORD error;
        bool refused;
    };
    // The codes that count as refusals come first, then those after which the outcome is open.
    // Both groups go through the same command, so only the code can account for the difference in
    // the answer. 1167 is the disconnected device; 5 is denied access.
    const Case cases[] = {{1, true},     {5, true},     {6, true},      {50, true},  {87, true},
                          {998, true},   {1314, true},  {1784, true},   {31, false}, {121, false},
                          {1167, false}, {1117, false}, {0x2000, false}};
    for (const Case& c : cases) {
        // The checks are the same lines for each code, so the trace is what tells a failure for 31
        // from one for 121.
        SCOPED_TRACE("error " + std::to_string(c.error));
        Json bus = Bus({Keyboard("hid#kbd-a")});
        // Makes only the write's send fail. The reading that precedes it still works, which is why
        // "before" can hold 0x45 below. Failing HidD_SetFeature as a whole would already stop the
        // read request, as the second loop shows.
        bus["interfaces"][0]["keyboard"]["failsWrite"] = c.error;
        const BusFolder folder(bus);
        const CtlRun run = folder.Run({"write", "--model", "ZL-A1", "--host", "Linux", "--json"});
        EXPECT_EQ(run.status, 1);
        const Json k = Json::parse(run.out, nullptr, false).at(Json::json_pointer("/keyboards/0"));
        const std::string error = k.value("error", "");
        if (c.refused) {
            // rfind with position 0 can only match at the start, so this is a test for a prefix.
            // What follows it is the system's text for the code, which differs from one case to
            // the next.
            EXPECT_EQ(error.rfind("the write request could not be sent: ", 0), 0u) << error;
            // The value is false, not null: after a refusal the tool knows that nothing changed,
            // and it can go on reporting the configuration it read beforehand.
            EXPECT_EQ(k["changed"], false);
            EXPECT_EQ(k["config"], "0x45") << "nothing left, so the keyboard holds what was read";
        } else {
            EXPECT_EQ(
                error.rfind("the write may have reached the keyboard; run `tessarinctl read` (the send failed: ", 0),
                0u)
                << error;
            // Here null is a third answer beside true and false and means "not known". A script
            // that treats it as false would wrongly assume that the keyboard still has its old
            // configuration.
            EXPECT_EQ(k["changed"], nullptr);
            EXPECT_EQ(k["config"], nullptr);
        }
        // These hold for both groups: the earlier reading is reported whatever the send did, and a
        // failed send never counts as verified.
        EXPECT_EQ(k["before"]["config"], "0x45");
        EXPECT_EQ(k["verified"], false);
        // The simulated keyboard takes no write in either group. The null above therefore reflects
        // what the tool can conclude from the error code, not what happened on this bus.
        EXPECT_EQ(folder.Bus()["interfaces"][0]["keyboard"].value("writes", -1), 0);
    }
    // The read request's send follows the same rule.
    for (const Case& c : {Case{87, true}, Case{31, false}}) {
        SCOPED_TRACE("read request, error " + std::to_string(c.error));
        // A read begins with a send of its own through HidD_SetFeature and fetches the answer
        // afterwards, so failing that call stops the read at its first step. Failing
        // HidD_GetFeature instead gives the "did not come" message in the table.
        const BusFolder folder(Bus({Failing(Keyboard("hid#kbd-a"), "HidD_SetFeature", static_cast<int>(c.error))}));
        const CtlRun run = folder.Run({"read"});
        EXPECT_EQ(run.status, 1);
        // One code of each kind with its full text. 87 is a refusal and reads "could not be sent";
        // 31 leaves the outcome open and reads "may have reached the keyboard". Both advise
        // replugging, and both end in status 1.
        EXPECT_EQ(run.out, c.refused ? "hid#kbd-a  error: the read request could not be sent: The parameter is "
                                       "incorrect.; replug the keyboard and retry\n"
                                     : "hid#kbd-a  error: the read request may have reached the keyboard, but its send "
                                       "failed: A device attached to the system is not functioning.; replug the "
                                       "keyboard and retry\n");
    }
}

// Separate runs share one bus through its file: what one writes, the next reads.
TEST(CtlBusFile, RunsShareTheKeyboardsState) {
    // The three commands share one folder on purpose, unlike the rows of the table: the state has
    // to travel from one process to the next through the file.
    const BusFolder folder(Buses().at("one"));
    EXPECT_EQ(folder.Run({"write", "--model", "ZL-B1", "--host", "Linux"}).status, 0);
    const CtlRun read = folder.Run({"read"});
    EXPECT_EQ(read.out, "hid#kbd-a  ZL-B1 Linux (0x23)\n");
    // The keyboard already holds ZL-B1 Linux, so without --force this would end as "unchanged" and
    // the count below would stay at 1.
    EXPECT_EQ(folder.Run({"write", "--model", "ZL-B1", "--host", "Linux", "--force"}).status, 0);
    const Json kb = folder.Bus()["interfaces"][0]["keyboard"];
    EXPECT_EQ(kb["config"], "0x23");
    EXPECT_EQ(kb["writes"], 2);
}

// A bus description that cannot be used ends the run with status 2, like a bad command line, and
// the message gives the path to the faulty member.
TEST(CtlBusFile, ABadBusIsAUsageError) {
    // The value is text without the 0x prefix, which the reader does not take as a number. The
    // additional pair of braces makes "interfaces" an array with one object, so the message can
    // name interfaces[0].
    const BusFolder folder(Json{{"interfaces", {{{"path", "hid#kbd-a"}, {"vendorId", "fff0"}}}}});
    const CtlRun run = folder.Run({"list"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(std::regex_search(run.err, std::regex("interfaces\\[0\\]\\.vendorId: not a number"))) << run.err;
}

// The simulated tool's own option comes first and only once; the rest is tessarinctl's.
TEST(CtlBusFile, TheBusIsNamedOnce) {
    const BusFolder folder(Buses().at("one"));
    // The run already puts its own --bus in front, so this one is the second, directly behind it.
    // The simulated tool still reads options at that point and answers in its own name, with its
    // own usage.
    const CtlRun twice = folder.Run({"--bus=" + folder.BusFile().string(), "list"});
    EXPECT_EQ(twice.status, 2);
    EXPECT_TRUE(std::regex_search(twice.err, std::regex("^tessarinctl-sim: --bus is given twice; usage: ")))
        << twice.err;
    // After the verb the option is no longer the simulated tool's. It is passed on to tessarinctl,
    // which does not know it, so the error comes from there.
    const CtlRun later = folder.Run({"list", "--bus", folder.BusFile().string()});
    EXPECT_EQ(later.status, 2);
    EXPECT_TRUE(std::regex_search(later.err, std::regex("^tessarinctl: unknown option --bus"))) << later.err;
}

// --log appends the lines of lstResults: the search, the capabilities, the transfers.
TEST(CtlLog, AppendsTheDiagnosticLog) {
    // This bus makes the search pass three other interfaces before it reaches the keyboard, so the
    // log has entries for devices that were looked at and rejected as well as for the one that was
    // used.
    const BusFolder folder(Buses().at("decoys"));
    const std::string log = folder.File("tessarinctl.log").string();
    // ASSERT, because after a failed run the checks below would only add follow-up errors about
    // the log.
    ASSERT_EQ(folder.Run({"read", "--log", log}).status, 0);
    const std::vector<std::string> first = Lines(ReadFile(log));
    // Guards the fixed positions 0 to 2 and the last line used below; reading them from a shorter
    // list would be undefined.
    ASSERT_GT(first.size(), 3u);
    // The start line holds the time in UTC, the version, the process number and the command line.
    // The quotes are optional in the pattern because the path of the folder decides whether it is
    // shown quoted.
    EXPECT_TRUE(
        std::regex_match(first[0], std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z tessarinctl 1\\.0\\.0 pid "
                                              "[0-9]+ started: tessarinctl read --log '?.*tessarinctl\\.log'?")))
        << first[0];
    EXPECT_EQ(first[1], "") << "the diagnostic log begins with the first entry's empty line";
    EXPECT_EQ(first[2], "GetHidGuid");
    EXPECT_TRUE(std::regex_match(first.back(), std::regex(".*Z tessarinctl pid [0-9]+ exited with status 0")))
        << first.back();
    // Compares whole lines, leading spaces included, so the indentation of the log's entries is
    // checked along with the words.
    const auto has = [&](const std::string& line) {
        return std::find(first.begin(), first.end(), line) != first.end();
    };
    EXPECT_TRUE(has("    hid#same-product"));
    EXPECT_TRUE(has("  My device detected"));
    EXPECT_TRUE(has("  Feature Report Byte Length: 65"));
    EXPECT_TRUE(has(" Feature Report Data:"));
    EXPECT_TRUE(has("CloseHandle (HIDHandle)"));

    // Also covers the other spelling, with the value behind an equals sign.
    ASSERT_EQ(folder.Run({"list", "--log=" + log}).status, 0);
    const std::vector<std::string> both = Lines(ReadFile(log));
    // Checked first because std::equal walks the whole of the first list through the second and
    // needs the second to be at least as long. The comparison then shows that the earlier lines
    // are still there, unchanged and at the front.
    ASSERT_GT(both.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin())) << "a second run appends";
}

// The directory in the path does not exist and is not created for the user. The run ends as a
// usage error that names the file, and the keyboard has taken no write.
TEST(CtlLog, AnUnwritableLogIsAUsageError) {
    const BusFolder folder(Buses().at("one"));
    const CtlRun run = folder.Run({"read", "--log", folder.File("no-such-dir/x.log").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(std::regex_search(run.err, std::regex("^tessarinctl: cannot open the log file .*x\\.log: ")))
        << run.err;
    EXPECT_EQ(folder.Bus()["interfaces"][0]["keyboard"].value("writes", -1), 0);
}

// Output that could not be written is a failure with its reason, or the verb's worse status.
struct LostOutputCase {
    std::string name;
    std::string bus;
    std::vector<std::string> args;
    // If false, standard output is captured as usual and the trouble comes from the arguments.
    bool stdoutLost;  // standard output goes to a full device
    // The worse of the two results. Lost output alone gives 1, but with no keyboard attached the 3
    // stays.
    int status;
    std::string err;  // a pattern searched in standard error
};

// Has no ^ so that a row can decide what may stand before it. With "^" in front it must be the
// only message; behind "attached\n" it must follow the one about the missing keyboard.
const std::string kOutputLost = "tessarinctl: the output could not be written: No space left on device\n$";

// Sends output to /dev/full, a device on which writes fail as on a full disk. It checks that the
// loss shows in the exit status and on standard error, where a script that only reads standard
// output would otherwise take a cut-off answer for a complete one.
TEST(CtlLostOutput, EndsInAStatusAndSaysWhy) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "this system has no full device";
    const LostOutputCase cases[] = {
        {"list_json", "one", {"list", "--json"}, true, 1, "^" + kOutputLost},
        {"scan", "one", {"scan"}, true, 1, "^" + kOutputLost},
        {"help", "one", {"--help"}, true, 1, "^" + kOutputLost},
        {"no_keyboard_json", "none", {"list", "--json"}, true, 3, "attached\n" + kOutputLost},
        // A device is no log: refused before any keyboard is touched.
        {"log_device",
         "one",
         {"write", "--model", "ZL-A1", "--host", "Linux", "--log", "/dev/full"},
         false,
         2,
         "^tessarinctl: cannot open the log file /dev/full: is not a regular file\n$"},
    };
    for (const LostOutputCase& c : cases) {
        const BusFolder folder(Buses().at(c.bus));
        // The second argument redirects standard output to that path; an empty one leaves it
        // captured.
        const CtlRun run = folder.Run(c.args, c.stdoutLost ? "/dev/full" : "");
        EXPECT_EQ(run.status, c.status) << c.name << "\nstderr:\n" << run.err;
        EXPECT_TRUE(std::regex_search(run.err, std::regex(c.err))) << c.name << "\nstderr:\n" << run.err;
        if (!c.stdoutLost && c.status == 1) {
            EXPECT_NE(run.out, "") << c.name << ": the lines still come";
        }
        // Only the row with a device as log gets here. It asks for a write, so a counter at 0
        // shows that the log was checked before the keyboard was used.
        if (c.status == 2) {
            EXPECT_EQ(folder.Bus()["interfaces"][0]["keyboard"].value("writes", -1), 0) << c.name;
        }
    }
}

// A log that fills up mid-run (a file size limit stands in for a full disk): the run goes on,
// says why the log is short, and ends with at least status 1.
TEST(CtlLostOutput, ALogThatCannotBeWrittenEndsInAStatus) {
    // 65536 bytes, used twice: as the size the log already has and as the largest size a file may
    // reach. The log is thus exactly full, and the first byte the run tries to append fails.
    constexpr int kLimit = 1 << 16;
    const struct {
        std::string name;
        std::string bus;
        std::vector<std::string> args;
        // An unwritable log raises 0 to 1 but does not lower a worse status, so the refusal with
        // two keyboards stays at 5.
        int status;
        // The one line expected on standard output, to show that the verb did its work all the
        // same. It is empty for the refused command, where the check is skipped.
        std::string lastLine;
    } cases[] = {
        {"read", "one", {"read"}, 1, "hid#kbd-a  ZL-B2 DOS (0x45)"},
        {"several", "two", {"read"}, 5, ""},
        {"write",
         "one",
         {"write", "--model", "ZL-A1", "--host", "Linux"},
         1,
         "hid#kbd-a  ZL-A1 Linux (0x20)  written and verified (was ZL-B2 DOS (0x45))"},
    };
    for (const auto& c : cases) {
        const BusFolder folder(Buses().at(c.bus));
        const std::string log = folder.File("full.log").string();
        // The stream is a temporary and closes at the end of this statement, so the file has its
        // full size before the tool opens it.
        std::ofstream(log, std::ios::binary) << std::string(kLimit, '#');
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--log", log});
        // Going over the limit normally raises SIGXFSZ, which ends the process. The empty trap
        // makes the shell ignore the signal, the tool inherits that, and its write fails with
        // "File too large" instead. The limit holds for any file the process writes, the bus file
        // included, so the buses used here have to stay well below 65536 bytes.
        const CtlRun run = folder.Run(args, "", "", "trap '' XFSZ; prlimit --fsize=" + std::to_string(kLimit) + " -- ");
        EXPECT_EQ(run.status, c.status) << c.name << "\nstderr:\n" << run.err;
        // Not tied to the start, because the refused command first prints its list of keyboards.
        // The end is fixed: the remark about the log comes last.
        EXPECT_TRUE(std::regex_search(run.err, std::regex("tessarinctl: the log could not be written to .*full\\.log: "
                                                          "cannot be written: File too large\n$")))
            << c.name << "\nstderr:\n"
            << run.err;
        if (!c.lastLine.empty()) {
            EXPECT_EQ(Lines(run.out), std::vector<std::string>{c.lastLine}) << c.name;
        }
        // Neither longer nor shorter: nothing was appended, and the run did not cut the existing
        // log to make room.
        EXPECT_EQ(std::filesystem::file_size(log), static_cast<std::uintmax_t>(kLimit)) << c.name;
    }
}

// A reader that goes away after the first line (`| head -n 1`): the run is not ended by the
// closed pipe; every keyboard started is done, in the log and in the record, and the status
// says the output was lost. Lines longer than a pipe holds make a write after head's exit
// certain.
TEST(CtlLostOutput, AReaderThatGoesAwayLosesNoKeyboard) {
    // Eight keyboards with paths of just over 30000 characters give about 240000 characters of
    // output in all. A Linux pipe holds 65536 by default, so the output cannot all wait in the
    // pipe and the tool must meet the closed end.
    constexpr int kKeyboards = 8;
    Json bus = Bus({});
    for (int k = 0; k < kKeyboards; ++k)
        bus["interfaces"].push_back(Keyboard("hid#kbd-" + std::string(30000, 'x') + std::to_string(k)));
    // Both verbs that configure several keyboards in one run. With watch the record file is
    // checked too, as a second place where the finished keyboards must appear.
    const std::vector<std::string> args[] = {
        {"write", "--all", "--model", "ZL-A1", "--host", "Linux"},
        {"watch", "--model", "ZL-A1", "--host", "Linux", "--record", "bench.csv"},
    };
    for (const auto& verb : args) {
        const BusFolder folder(bus);
        // Put together by hand because the tool's output has to go into a pipe. The command
        // changes to the folder first, so that the bus, the log and the other files can be given
        // by short names. The braces group the tool with the echo that follows it on the left side
        // of the pipe.
        std::string command =
            "cd " + Quoted(folder.File("").string()) + " && { " + Quoted(TESSARINCTL_SIM) + " --bus bus.json";
        for (const std::string& arg : verb) command += " " + Quoted(arg);
        // A pipeline returns the status of its last command, here head, so the tool's own status
        // is saved to a file. The echo has to follow the tool directly, because any command in
        // between would replace the value of $?. Standard error has a file of its own and does not
        // run into the pipe.
        command += " --log run.log 2>err; echo $? >status; } | head -n 1 >out";
        // This is the status of head and of the cd before it, not the tool's. A failure here means
        // that the set-up went wrong, so the checks on the files would say nothing.
        ASSERT_EQ(std::system(command.c_str()), 0) << verb[0];
        EXPECT_EQ(ReadFile(folder.File("status")), "1\n") << verb[0];
        EXPECT_TRUE(std::regex_search(ReadFile(folder.File("err")),
                                      std::regex("tessarinctl: the output could not be written: Broken pipe\n$")))
            << verb[0] << ": " << ReadFile(folder.File("err"));
        const std::string first = ReadFile(folder.File("out"));
        // (std::regex would recurse once per character of these paths.)
        EXPECT_EQ(first.find(verb[0] == "watch" ? "OK    1  hid#kbd-xxx" : "hid#kbd-xxx"), 0u) << verb[0];
        // Only head's one line is in this file. Whichever keyboard finished first is on it, so the
        // checks look at the beginning and the end of the line and leave the number in the path
        // open.
        EXPECT_NE(first.find("  ZL-A1 Linux (0x20)  written and verified"), std::string::npos) << verb[0];
        // The first line break is also the last character, so the line was not cut off in the
        // middle despite its length.
        EXPECT_EQ(first.find('\n'), first.size() - 1) << verb[0] << ": one whole line";
        const Json after = folder.Bus();  // a range over a temporary's member would dangle
        for (const Json& interface : after["interfaces"]) {
            // Looks at all eight, also those whose lines nobody read: losing the reader must not
            // leave a keyboard without its configuration. Exactly one write each also shows that
            // none was done a second time.
            EXPECT_EQ(interface["keyboard"]["config"], "0x20") << verb[0];
            EXPECT_EQ(interface["keyboard"]["writes"], 1) << verb[0];
        }
        const std::string log = ReadFile(folder.File("run.log"));
        // Takes everything from the last "exited with" to the end of the log, so it checks that
        // this line is the final one as well as the status it gives. The status in the log has to
        // agree with the one the shell saw.
        EXPECT_EQ(log.substr(log.rfind(" exited with")), " exited with status 1\n") << verb[0];
        if (verb[0] == "watch") {
            // 9 lines for the eight keyboards. The record is written to its own file, so the
            // closed pipe must not cost it any rows.
            EXPECT_EQ(Lines(ReadFile(folder.File("bench.csv"))).size(), 1u + kKeyboards) << "a header and each row";
        }
    }
}

// Every verb of the option table, a new one included: its help ends with its statuses, the
// interrupting signals' among them.
TEST(CtlHelp, EachVerbEndsWithTheStatusesItCanGive) {
    const BusFolder folder(Buses().at("none"));
    // 129, 130 and 143 are 128 plus the signal numbers 1, 2 and 15: hang-up, interrupt and
    // terminate. The other differences follow from the verbs: list shows several keyboards without
    // complaint and so has no 5, and scan reports an empty bus or a locked device as a result and
    // has neither 3 nor 4.
    const std::map<std::string, std::vector<int>> expected = {{"list", {0, 1, 2, 3, 4, 129, 130, 143}},
                                                              {"read", {0, 1, 2, 3, 4, 5, 129, 130, 143}},
                                                              {"write", {0, 1, 2, 3, 4, 5, 129, 130, 143}},
                                                              {"scan", {0, 1, 2, 129, 130, 143}},
                                                              {"watch", {0, 1, 2, 3, 129, 130, 143}}};
    // The verbs as the program's help lists them, one a line after "verbs:".
    const std::string all = folder.Run({"--help"}).out;
    std::vector<std::string> verbs;
    // 8 is the length of "\nverbs:\n", so reading starts at the first verb's line.
    std::istringstream lines(all.substr(all.find("\nverbs:\n") + 8));
    // Ends at the first line that is not indented by two spaces, which closes the list. The name
    // is what stands between column 2 and the next space.
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
        verbs.push_back(line.substr(2, line.find(' ', 2) - 2));
    // Catches a verb that is in the table but no longer in the help. The check inside the loop
    // catches the opposite, a verb the help lists and the table does not know.
    EXPECT_EQ(verbs.size(), expected.size()) << all;
    for (const std::string& verb : verbs) {
        ASSERT_EQ(expected.count(verb), 1u) << "the statuses of verb " << verb << " belong in this table";
        const std::vector<int>& statuses = expected.at(verb);
        const CtlRun help = folder.Run({verb, "-h"});
        EXPECT_EQ(help.status, 0) << verb;
        // Searches from the back, so that the last such paragraph is used and the text before it
        // cannot add numbers.
        const auto at = help.out.rfind("\nexit status: ");
        ASSERT_NE(at, std::string::npos) << help.out;
        std::string tail = help.out.substr(at);
        // The list may be wrapped over several lines. With the breaks turned into spaces, a number
        // at a line's start or end matches the pattern like the others.
        std::replace(tail.begin(), tail.end(), '\n', ' ');
        std::vector<int> listed;
        // A status is a number after ": " or ", " with a space behind it. From a text such as
        // "exit status: 0 done, 3 none found" it takes 0 and 3; a number elsewhere in a
        // description, without the colon or comma, is left alone.
        const std::regex status("(?:: |, )([0-9]+) ");
        for (auto it = std::sregex_iterator(tail.begin(), tail.end(), status); it != std::sregex_iterator(); ++it)
            listed.push_back(std::stoi((*it)[1]));
        // Compares the lists as they are, so the help must also name the statuses in ascending
        // order and without repeats.
        EXPECT_EQ(listed, statuses) << verb << ":" << tail;
    }
}

// The bus has no keyboard, yet these runs end with 0: help and version do not depend on what is
// attached.
TEST(CtlHelp, HelpAndVersion) {
    const BusFolder folder(Buses().at("none"));
    const CtlRun help = folder.Run({"--help"});
    EXPECT_EQ(help.status, 0);
    // Only the beginning is fixed. The words in the loop below may stand anywhere, so the text can
    // be rearranged without breaking the test.
    EXPECT_EQ(help.out.rfind("usage: tessarinctl VERB [OPTIONS]\n", 0), 0u) << help.out;
    for (const char* word : {"list", "read", "write", "scan", "--json", "--log FILE", "--no-verify", "ZL-B4"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    // Behind a verb the same switch gives that verb's own usage instead of the general one.
    const CtlRun verb = folder.Run({"write", "--help"});
    EXPECT_EQ(verb.status, 0);
    EXPECT_EQ(verb.out.rfind("usage: tessarinctl write --model MODEL --host HOST", 0), 0u) << verb.out;
    const CtlRun version = folder.Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The short switches must print exactly the same text as the long ones.
    EXPECT_EQ(folder.Run({"-V"}).out, version.out);
    EXPECT_EQ(folder.Run({"-h"}).out, help.out);
    // The version output also names the IDs the build looks for, so a user can tell from it which
    // keyboard the program would accept. Only the start is compared, because more text may follow.
    EXPECT_EQ(version.out.rfind(
                  "tessarinctl 1.0.0\nlooks for the keyboard with vendor " + kVendor + " and product 0x4000", 0),
              0u)
        << version.out;
}

}  // namespace
}  // namespace tessarin::ctltest
