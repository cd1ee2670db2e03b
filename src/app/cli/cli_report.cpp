// The lines and the JSON of tessarinctl.
#include "app/cli/cli_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/cli/config_names.h"
#include "text/quoted_text.h"
#include "text/wrapped_text.h"
#include "config/config_codec.h"
#include "device/target_identity.h"
#include "log/log_file.h"

namespace tessarin::cli {
namespace {

using Json = nlohmann::ordered_json;

// Goes first into what Dumped prints and into watch's summary object. The per-keyboard lines of
// watch do not carry it, so a reader of that stream finds the version only in the summary.
constexpr int kSchemaVersion = 1;

// Pads with zeros to four digits, so 0x5 becomes "0x0005". A 16-bit value never needs more than
// four digits, so the text takes at most six characters and its terminator, which fits the buffer.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

Json OrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Unknown IDs stay an empty optional here rather than a text, because each output has its own word
// for them: null in JSON, "unknown" on a line, an empty field in the record row.
std::optional<std::string> VendorText(const std::optional<InterfaceIds>& ids) {
    return ids ? std::optional(Hex4(ids->VendorID)) : std::nullopt;
}
std::optional<std::string> ProductText(const std::optional<InterfaceIds>& ids) {
    return ids ? std::optional(Hex4(ids->ProductID)) : std::nullopt;
}
// Two things can be missing: the IDs as a whole, or the version number alone while vendor and
// product are known. Both are tested before the inner value is read.
std::optional<std::string> VersionText(const std::optional<InterfaceIds>& ids) {
    return ids && ids->VersionNumber ? std::optional(Hex4(*ids->VersionNumber)) : std::nullopt;
}

// The keys that a keyboard and an interface share, in the same order.
Json Identified(const std::string& path, const std::optional<InterfaceIds>& ids, const InterfaceLocation& location) {
    // ordered_json keeps the order of insertion, so the order written here is the order printed.
    // An unknown serial number or port comes out as an empty string, unlike the IDs, which become
    // null.
    return Json{{"path", path},
                {"vendorId", OrNull(VendorText(ids))},
                {"productId", OrNull(ProductText(ids))},
                {"version", OrNull(VersionText(ids))},
                {"serial", location.serial},
                {"port", location.port}};
}

// The path, and the serial number and port where there are any.
std::string Located(const std::string& path, const InterfaceLocation& location) {
    std::string line = EscapedText(path);
    if (!location.serial.empty()) line += "  serial " + EscapedText(location.serial);
    if (!location.port.empty()) line += "  port " + EscapedText(location.port);
    return line;
}

// A configuration as its model, host and byte; null when none is known.
Json ConfigJson(const std::optional<std::uint8_t>& config) {
    // A known byte that decodes to nothing still yields an object: 0x24 gives null for model and
    // host but "0x24" for config. Only a configuration that was not read at all makes the whole
    // value null.
    if (!config) return nullptr;
    const auto decoded = DecodeConfigByte(*config);
    return Json{{"model", decoded ? Json(ModelName(decoded->OptionKBType)) : Json(nullptr)},
                {"host", decoded ? Json(HostName(decoded->OptionOSPlatform)) : Json(nullptr)},
                {"config", ConfigHex(*config)}};
}

std::string Dumped(const Json& object) {
    // The version is put in before the update so that it prints first; update then appends the
    // object's keys in their own order. A "schemaVersion" key in `object` would overwrite this
    // one.
    Json top{{"schemaVersion", kSchemaVersion}};
    top.update(object);
    // With the replace handler, bytes that are not valid UTF-8, say in a path or serial number,
    // print as the replacement character. The default handler would throw and lose the whole
    // report.
    return top.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The one test of success behind watch's lines, its JSON and the record row, so that all three
// give the same verdict on a keyboard.
bool Succeeded(const KeyboardOutcome& o) { return o.error.empty() && !o.interrupted; }

// What the keyboard held before this run: read first, and kept when nothing was written.
std::optional<std::uint8_t> Before(const KeyboardOutcome& o) {
    // Without a `previous`, a written keyboard's former byte is unknown, since `config` may
    // already be the new one. If nothing was written, `config` is still what the keyboard held, so
    // an unchanged 0x45 is also its "before".
    return o.previous ? o.previous : o.written ? std::nullopt : o.config;
}

// One keyboard of a JSON report.
Json KeyboardObject(Verb verb, const KeyboardOutcome& o) {
    // The verb decides which keys exist: the feature report length belongs to list, while changed,
    // before and verified belong to write. Within a verb the keys are always present, with null
    // for what is not known.
    Json k = Identified(o.path, o.ids, o.location);
    if (verb == Verb::List) k["featureReportByteLength"] = o.featureLength ? Json(*o.featureLength) : Json(nullptr);
    const auto decoded = o.config ? DecodeConfigByte(*o.config) : std::nullopt;
    k["model"] = decoded ? Json(ModelName(decoded->OptionKBType)) : Json(nullptr);
    k["host"] = decoded ? Json(HostName(decoded->OptionOSPlatform)) : Json(nullptr);
    k["config"] = o.config ? Json(ConfigHex(*o.config)) : Json(nullptr);
    if (verb == Verb::Write) {
        // Three answers: true after a write, null when a failed send may still have reached the
        // keyboard, false when nothing did. `written` is tested first, so a write that is known to
        // have happened is never reported as unknown.
        k["changed"] = o.written ? Json(true) : o.mayHaveWritten ? Json(nullptr) : Json(false);
        k["before"] = ConfigJson(Before(o));
        k["verified"] = o.verified;
    }
    k["error"] = o.error.empty() ? Json(nullptr) : Json(o.error);
    k["status"] = o.status;
    k["interrupted"] = o.interrupted;
    k["reached"] = o.interrupted ? Json(o.reached) : Json(nullptr);
    return k;
}

}  // namespace

std::string KeyboardLine(Verb verb, const KeyboardOutcome& o) {
    std::string line = Located(o.path, o.location);
    if (verb == Verb::List && o.featureLength) {
        line += "  version " + VersionText(o.ids).value_or("unknown");
        line += "  feature report " + std::to_string(*o.featureLength) + " bytes";
    }
    // A write that failed or was interrupted shows no configuration, so its line cannot be read as
    // the result. The other verbs show the byte whenever it is known, even next to an error.
    if (o.config && ((o.error.empty() && !o.interrupted) || verb != Verb::Write)) line += "  " + ConfigText(*o.config);
    if (verb == Verb::Write && o.error.empty() && !o.interrupted) {
        // Used only by the two "written" endings. With 0x24 before and 0x45 stored and read back,
        // the line ends in "ZL-B2 DOS (0x45)  written and verified (was 0x24 (not in the table))".
        const std::string was = o.previous ? " (was " + ConfigText(*o.previous) + ")" : "";
        if (!o.written)
            line += "  unchanged";
        else if (o.verified)
            line += "  written and verified" + was;
        else
            line += "  written, not verified" + was;
    }
    // Tested before the error, because an interrupted outcome carries an error text as well; the
    // line then says how far the keyboard got instead.
    if (o.interrupted)
        line += "  interrupted: " + o.reached;
    else if (!o.error.empty())
        line += "  error: " + o.error;
    return line + "\n";
}

std::string InterfaceLine(const SeenInterface& seen) {
    std::string line = Located(seen.path, seen.location);
    line += "  vendor " + VendorText(seen.ids).value_or("unknown");
    line += "  product " + ProductText(seen.ids).value_or("unknown");
    line += "  version " + VersionText(seen.ids).value_or("unknown");
    // An interface that did not open can still have capabilities here, taken from the listing by
    // DeviceSession::Survey. When they are missing, only an opened interface gets a note, as the
    // "not opened" reason below covers the other case.
    if (seen.caps) {
        line += "  usage page " + Hex4(seen.caps->UsagePage) + "  usage " + Hex4(seen.caps->Usage);
        line += "  feature report " + std::to_string(seen.caps->FeatureReportByteLength) + " bytes";
    } else if (seen.opened) {
        line += "  capabilities not read";
    }
    line += seen.opened ? "  opened" : "  not opened: " + seen.error;
    if (seen.keyboard) line += "  [keyboard]";
    return line + "\n";
}

std::string ListingFailedText(const std::string& failure) {
    return "the HID interfaces could not be listed: " + failure;
}

std::string ListingFailedLine(const std::string& failure, bool atStart) {
    return ListingFailedText(failure) + (atStart ? "" : "; the next keyboard plugged in searches again");
}

std::string KeyboardsJson(Verb verb, const std::vector<KeyboardOutcome>& outcomes, bool interrupted,
                          const std::string& listingError) {
    // Made an array explicitly: a default Json is null, and a run without keyboards has to print
    // an empty list.
    Json list = Json::array();
    for (const KeyboardOutcome& o : outcomes) list.push_back(KeyboardObject(verb, o));
    Json top{{"keyboards", std::move(list)}, {"interrupted", interrupted}};
    if (!listingError.empty()) top["error"] = ListingFailedText(listingError);
    return Dumped(top);
}

std::string InterfacesJson(const std::vector<SeenInterface>& interfaces, const std::string& listingError) {
    Json list = Json::array();
    for (const SeenInterface& seen : interfaces) {
        Json i = Identified(seen.path, seen.ids, seen.location);
        i["usagePage"] = seen.caps ? Json(Hex4(seen.caps->UsagePage)) : Json(nullptr);
        i["usage"] = seen.caps ? Json(Hex4(seen.caps->Usage)) : Json(nullptr);
        i["featureReportByteLength"] = seen.caps ? Json(seen.caps->FeatureReportByteLength) : Json(nullptr);
        i["opened"] = seen.opened;
        // Speaks of opening only. An opened interface whose capabilities could not be read has a
        // null error and is recognised by its null usage keys.
        i["error"] = seen.opened ? Json(nullptr) : Json(seen.error);
        i["keyboard"] = seen.keyboard;
        list.push_back(std::move(i));
    }
    Json top{{"interfaces", std::move(list)}};
    if (!listingError.empty()) top["error"] = ListingFailedText(listingError);
    return Dumped(top);
}

std::string WatchLine(int number, const KeyboardOutcome& o) {
    // "OK" is padded to the four characters of "FAIL", so the numbers after it line up.
    std::string line = Succeeded(o) ? "OK  " : "FAIL";
    line += "  " + std::to_string(number) + "  " + KeyboardLine(Verb::Write, o);
    // KeyboardLine ends in a newline; it comes off here so that the "reached" text can still join
    // the same line. For an interrupted keyboard KeyboardLine has already given that text, hence
    // the test below.
    line.pop_back();
    // Unplugged or failing in the middle: what of it was done.
    if (!o.interrupted && !o.error.empty() && !o.reached.empty()) line += "  reached: " + o.reached;
    return line + "\n";
}

namespace {

// `text` broken at blanks into lines of at most kScreenWidth characters, each after `indent`
// (a word longer than a line stays whole).
std::string Wrapped(const std::string& text, const std::string& indent) {
    // The indent is put in front here, so the result begins with exactly indent.size() blanks.
    // WatchScreenLines counts on that when it cuts them off to make room for its head.
    return indent + WrappedText(text, kScreenWidth, indent.size(), indent.size());
}

}  // namespace

std::string WatchScreenLines(int number, const KeyboardOutcome& o, bool colour) {
    const bool ok = Succeeded(o);
    // The escape sequences turn OK green and FAIL bold red, then reset the colour. Either way the
    // word fills four columns on the screen.
    std::string head = ok ? (colour ? "\x1b[32mOK\x1b[0m  " : "OK  ") : (colour ? "\x1b[1;31mFAIL\x1b[0m" : "FAIL");
    head += "  " + std::to_string(number) + "  ";
    // Counted by hand because head.size() would include the colour sequences. Four columns for the
    // word and two blanks make 6; for keyboard 12 the sum is 6 + 2 + 2 = 10.
    const std::size_t headWidth = 6 + std::to_string(number).size() + 2;  // as seen, colour aside
    std::string what, remedy;
    if (ok) {
        what = o.config ? ConfigText(*o.config) + "  " : "";
        if (!o.written)
            what += "unchanged";
        else
            what += o.verified ? "written and verified" : "written, not verified";
        if (o.written && o.previous) what += " (was " + ConfigText(*o.previous) + ")";
    } else if (o.interrupted) {
        what = "interrupted: " + o.reached;
    } else {
        // Only the first "; " divides, so "A failed; try B; or C" becomes "A failed" and the
        // remedy "try B; or C". Without one, substr takes the whole text and the remedy stays
        // empty.
        const std::size_t cut = o.error.find("; ");
        what = o.error.substr(0, cut);
        if (cut != std::string::npos) remedy = o.error.substr(cut + 2);
    }
    std::string where = Located(o.path, o.location);
    // An interrupted keyboard already has its `reached` text in `what`, so it is added only for
    // other failures.
    if (!ok && !o.interrupted && !o.reached.empty()) where += "  reached: " + o.reached;
    const std::string indent(headWidth, ' ');
    std::string text;
    // The 2 stands for the blanks between `what` and `where`. For keyboard 7 the head takes 9
    // columns, so a `what` of 30 leaves room for a `where` of 59: 9 + 30 + 2 + 59 = 100 still
    // fits, one more breaks the line.
    if (headWidth + what.size() + 2 + where.size() <= kScreenWidth) {
        text = head + what + "  " + where + "\n";
    } else {
        // Wrapped with the indent as if it were a line of its own, then stripped of its first
        // headWidth blanks, whose place the head takes. The continuation lines thus start under
        // the first word of `what`.
        const std::string wrapped = Wrapped(what, indent);
        text = head + wrapped.substr(headWidth) + Wrapped(where, indent);
    }
    if (!remedy.empty()) text += Wrapped(remedy, indent + "  ");
    return text;
}

std::string NoAnswerYetLine(const std::string& path, const InterfaceLocation& location) {
    // "/dev/hidraw4" becomes "hidraw4". A path without a slash, or with nothing after its last
    // one, is shown whole, since cutting it would leave no name.
    const std::size_t slash = path.find_last_of('/');
    std::string line =
        EscapedText(slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1));
    if (!location.serial.empty()) line += " (serial " + EscapedText(location.serial) + ")";
    return line + ": " + kNoAnswerYet + "\n";
}

std::string WatchFailedLine(const std::vector<std::string>& failed, std::size_t more) {
    std::string line = "failed:";
    for (std::size_t i = 0; i < failed.size(); ++i) line += (i == 0 ? " " : ", ") + EscapedText(failed[i]);
    // `more` counts keyboards that are not in `failed`: two names and a `more` of 3 give "failed:
    // SN-0043, /dev/hidraw7, and 3 more".
    if (more > 0) line += ", and " + std::to_string(more) + " more";
    return line + "\n";
}

std::string WatchKeyboardJson(int number, const KeyboardOutcome& o, std::chrono::system_clock::time_point at) {
    // The number goes in before the update, so it leads the object and write's keys follow it.
    Json line{{"number", number}};
    line.update(KeyboardObject(Verb::Write, o));
    // Replaces the value from KeyboardObject, which is null unless the run was interrupted: watch
    // also tells what reached a keyboard that failed midway. The key keeps its place in the order.
    line["reached"] = o.reached.empty() ? Json(nullptr) : Json(o.reached);
    line["result"] = Succeeded(o) ? "OK" : "FAIL";
    line["time"] = log::IsoTime(at);
    // An indent of -1 prints the object without line breaks, which JSON Lines needs: one object,
    // one line.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string WatchSummaryJson(int configured, int written, int unchanged, int failed, bool interrupted,
                             const std::string& listingError) {
    // Sets the schema version itself instead of going through Dumped, whose indented output would
    // spread the summary over several lines.
    Json summary{{"schemaVersion", kSchemaVersion}, {"configured", configured}, {"written", written},
                 {"unchanged", unchanged},          {"failed", failed},         {"interrupted", interrupted}};
    if (!listingError.empty()) summary["error"] = ListingFailedText(listingError);
    return summary.dump(-1) + "\n";
}

// `verified` asks for more than success: the byte must have been read back after the write, or
// found there without one, and must equal `target`. A keyboard that held 0x45 already counts for
// target 0x45; one written but not read back does not. An unknown `config` equals no target.
log::RecordRow RecordRowOf(const KeyboardOutcome& o, std::chrono::system_clock::time_point at, std::uint8_t target) {
    log::RecordRow row;
    row.at = at;
    row.host = log::LocalHostName();
    row.serial = o.location.serial;
    row.port = o.location.port;
    row.vendorId = VendorText(o.ids).value_or("");
    row.productId = ProductText(o.ids).value_or("");
    row.version = VersionText(o.ids).value_or("");
    // The two configuration fields are set independently, so a row can name what the keyboard
    // holds now while what it held before is unknown.
    if (const auto before = Before(o)) row.configBefore = ConfigText(*before);
    if (o.config) row.configAfter = ConfigText(*o.config);
    row.result = Succeeded(o) ? "OK" : "FAIL";
    row.reason = o.error;
    row.programVersion = ProgramVersion();
    row.target = ConfigText(target);
    // Read back after the write, or read holding it already: the keyboard was seen with it.
    row.verified = Succeeded(o) && (o.verified || !o.written) && o.config == target;
    return row;
}

// Built from this build's constants alone, so it needs no keyboard and no search.
std::string VersionJson(const std::string& program) {
    return Dumped(Json{{"program", program},
                       {"version", ProgramVersion()},
                       {"vendorId", Hex4(TargetVendorId)},
                       {"productId", Hex4(TargetProductId)},
                       {"placeholderVendorId", TargetVendorIsPlaceholder}});
}

}  // namespace tessarin::cli
