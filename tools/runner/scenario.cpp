// The strict reader of scenario files: every key known, every value of its type and range,
// every error one line that says where it is.
#include "scenario.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "text/quoted_text.h"
#include "text/unicode_text.h"

namespace tessarin {
namespace {

using Json = nlohmann::ordered_json;

// Turns the text of a scenario into a Scenario by going over it twice. A first, event-driven pass
// checks syntax, nesting, member counts and duplicate keys without building a document; the second
// parses the text and walks the result, handing each value down with the place where it stands so
// that a refusal can name it. The first problem ends the reading with a thrown ScenarioError, so a
// caller gets a complete result or none. Actions are read after the interfaces, because which
// index an unplug may name depends on how many interfaces the bus has been given by then.
struct CapsField {
    std::string_view name;
    // A pointer to member, so that one loop can fill whichever field a key names. Adding a row to
    // the table below is enough to make a further key known.
    api::USHORT api::HIDP_CAPS::*field;
};

// clang-format off
constexpr CapsField kCapsFields[] = {
    {"Usage", &api::HIDP_CAPS::Usage},
    {"UsagePage", &api::HIDP_CAPS::UsagePage},
    {"InputReportByteLength", &api::HIDP_CAPS::InputReportByteLength},
    {"OutputReportByteLength", &api::HIDP_CAPS::OutputReportByteLength},
    {"FeatureReportByteLength", &api::HIDP_CAPS::FeatureReportByteLength},
    {"NumberLinkCollectionNodes", &api::HIDP_CAPS::NumberLinkCollectionNodes},
    {"NumberInputButtonCaps", &api::HIDP_CAPS::NumberInputButtonCaps},
    {"NumberInputValueCaps", &api::HIDP_CAPS::NumberInputValueCaps},
    {"NumberInputDataIndices", &api::HIDP_CAPS::NumberInputDataIndices},
    {"NumberOutputButtonCaps", &api::HIDP_CAPS::NumberOutputButtonCaps},
    {"NumberOutputValueCaps", &api::HIDP_CAPS::NumberOutputValueCaps},
    {"NumberOutputDataIndices", &api::HIDP_CAPS::NumberOutputDataIndices},
    {"NumberFeatureButtonCaps", &api::HIDP_CAPS::NumberFeatureButtonCaps},
    {"NumberFeatureValueCaps", &api::HIDP_CAPS::NumberFeatureValueCaps},
    {"NumberFeatureDataIndices", &api::HIDP_CAPS::NumberFeatureDataIndices},
};
// clang-format on

// Limits that no scenario comes near. Files nest about ten deep, and hold lists of a few
// dozen: the limits stop a file of unclosed brackets before it has built millions of empty
// arrays, an object of a million keys before its ordered lookups take hours, and a bus or a
// text so large that the log of a search grows past what a machine holds.
constexpr int kDeepestNesting = 32;
// Holds for one array or one object, not for the file as a whole: the 256th member is still taken,
// the 257th is refused.
constexpr std::size_t kMostMembers = 256;
// Plug actions are checked against this one. The "interfaces" list is held to the same number by
// kMostMembers, so the two have to be changed together.
constexpr std::size_t kMostInterfaces = 256;
// This and the message limit count bytes of UTF-8, as Text measures them, not characters.
constexpr std::size_t kLongestPath = 32767;
constexpr std::size_t kLongestMessage = 4096;
// A day: a bench run is watched for minutes, and the sum with the load time cannot overflow.
constexpr std::int64_t kLatestChangeMs = 86'400'000;
// A USB string descriptor holds at most 126 UTF-16 characters.
constexpr std::size_t kLongestSerial = 126;
constexpr std::size_t kLongestPort = 256;

// What a message quotes of the file is cut to this many bytes.
constexpr std::size_t kLongestQuote = 32;

std::string Quoted(std::string_view text, char quote = '"') { return QuotedText(text, quote, kLongestQuote); }

// A key as a place names it: plain when it is a short name, quoted otherwise.
std::string KeyText(std::string_view key) {
    // An empty key would leave no trace in a place, so it is quoted like one with blanks or
    // punctuation. The cast matters for bytes above 0x7F: isalnum is undefined for negative
    // arguments.
    const bool plain = !key.empty() && key.size() <= kLongestQuote && std::all_of(key.begin(), key.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '_';
    });
    return plain ? std::string(key) : Quoted(key);
}

// An empty place stands for the top level and gets no dot: "" and "fail" give fail, while
// "interfaces[0]" and "caps" give interfaces[0].caps.
std::string JoinPlace(const std::string& place, std::string_view key) {
    return place.empty() ? KeyText(key) : place + "." + KeyText(key);
}

// Indexes count from 0, so the third action is actions[2].
std::string IndexPlace(const std::string& place, std::size_t index) {
    return place + "[" + std::to_string(index) + "]";
}

// Checks the syntax, the depth and the length of every list of a file before its document is
// built, and words the parser's refusal: the line and column, the failed token quoted short.
class SyntaxCheck final : public nlohmann::json_sax<Json> {
public:
    // Keeps a view and no copy: the text must outlive this object, as Position reads it again to
    // word a parse error.
    explicit SyntaxCheck(std::string_view text) : text_(text) {}

    // Scalars are only counted, their values dropped. Returning false from a handler stops the
    // parser, and whoever does so has to set `problem` first: ParseScenario looks at that string
    // and not at what sax_parse returns.
    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool key(string_t& name) override {
        // The parser reports a key only inside an object, so the innermost open entry exists and
        // is that object.
        Open& object = open_.back();
        // The document keeps the last of two equal keys; a scenario means one of them.
        if (!object.keys.insert(name).second) {
            // Place names the enclosing object without its current key, so the repeated name can
            // be joined to it directly.
            problem = JoinPlace(Place(false), name) + ": duplicate key";
            return false;
        }
        // Kept so that Place can name this key when an array or object opens as its value.
        object.key = name;
        return Member();
    }
    // The order counts: Value books the new object as a member of the array around it, and only
    // then does Enter make it the innermost. The other way round, an array would count itself as
    // its own first member.
    bool start_object(std::size_t) override { return Value() && Enter(false); }
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Value() && Enter(true); }
    bool end_array() override { return Leave(); }

    bool parse_error(std::size_t offset, const std::string& token, const nlohmann::detail::exception& error) override {
        std::string what = error.what();
        // The library's "[json.exception.parse_error.101] " says nothing to a user.
        if (const auto cut = what.find("] "); cut != std::string::npos) what.erase(0, cut + 2);
        // The parser's message repeats the failed token whole between apostrophes. Swapping in the
        // shortened quote keeps an overlong token from making the error line just as long; the 2
        // stands for the two apostrophes.
        if (const auto at = what.find("'" + token + "'"); at != std::string::npos)
            what.replace(at, token.size() + 2, Quoted(token, '\''));
        // A syntax error names its place itself; a number too large for a double does not.
        if (!what.starts_with("parse error")) what = "parse error at " + Position(offset) + ": " + what;
        problem = "not valid JSON: " + what;
        return false;
    }

    // Empty when the file is valid JSON within the limits.
    std::string problem;

private:
    // One array or object that has been opened and not yet closed. Between them the entries spell
    // out the path from the top of the file to where the parser is.
    struct Open {
        bool array;
        // Raised when a member begins, so inside an array the current element has the index
        // members - 1.
        std::size_t members = 0;
        std::string key;             // an object's latest
        std::set<std::string> keys;  // an object's so far
    };

    // A value is a member of the array it stands in; an object counts its keys.
    bool Value() { return open_.empty() || !open_.back().array || Member(); }
    bool Member() {
        // Counts first and compares afterwards, so exactly kMostMembers members pass.
        if (++open_.back().members <= kMostMembers) return true;
        problem = Place(true) + ": more than " + std::to_string(kMostMembers) + " members";
        return false;
    }
    bool Enter(bool array) {
        // Tested before the push, so at most 32 entries are ever open. The top-level object is one
        // of them, which leaves 31 levels beneath it.
        if (open_.size() >= static_cast<std::size_t>(kDeepestNesting)) {
            problem = "not valid JSON: nested deeper than " + std::to_string(kDeepestNesting) + " arrays and objects";
            return false;
        }
        open_.push_back({array, 0, {}, {}});
        return true;
    }
    bool Leave() {
        // The parent becomes innermost again with its count and keys untouched, so its next member
        // carries on from there.
        open_.pop_back();
        return true;
    }

    // Where the innermost open array or object stands, as the reader names places; the top
    // level is empty, or "the file" where the place starts a line.
    std::string Place(bool named) const {
        std::string place;
        // Stops one short of the innermost entry, because its name is held by its parent. Within
        // the caps of the second interface, the top object has the key interfaces, the array has 2
        // members and the interface has the key caps; the place grows from interfaces to
        // interfaces[1] to interfaces[1].caps.
        for (std::size_t i = 0; i + 1 < open_.size(); ++i)
            place = open_[i].array ? IndexPlace(place, open_[i].members - 1) : JoinPlace(place, open_[i].key);
        return place.empty() && named ? "the file" : place;
    }

    // As the parser counts them: lines from 1, the column as the bytes read on the line.
    std::string Position(std::size_t offset) const {
        const std::string_view read = text_.substr(0, std::min(offset, text_.size()));
        const auto lineStart = read.rfind('\n');
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
        const std::size_t column = lineStart == std::string_view::npos ? read.size() : read.size() - lineStart - 1;
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    std::string_view text_;
    // Outermost first. It is empty while the top-level value begins, which is why Value tests that
    // before it looks at back().
    std::vector<Open> open_;
};

// Reads the values of the built document. Each method takes a value and its place and either
// returns the checked result or leaves through Fail. The file name is the only state, so one
// reader serves the whole file and the calls do not affect one another.
class Reader {
public:
    explicit Reader(std::string_view fileName) : fileName_(fileName) {}

    // Callers count on this not returning: the code after a failed check goes straight on to use
    // the value. A message reads like "bus.json: interfaces[0].vendorId: value out of range (0 to
    // 65535)"; an empty place leaves out the middle part.
    [[noreturn]] void Fail(const std::string& place, const std::string& problem) const {
        throw ScenarioError(fileName_ + ": " + (place.empty() ? "" : place + ": ") + problem);
    }

    // An object whose keys are all among `known`.
    const Json& Object(const Json& value, const std::string& place,
                       std::initializer_list<std::string_view> known) const {
        if (!value.is_object()) Fail(place, "wrong type: expected an object");
        // Optional keys are looked up by name and skipped when absent, so without this loop a
        // misspelt key would be ignored in silence.
        for (const auto& [key, item] : value.items()) {
            if (std::find(known.begin(), known.end(), key) == known.end()) Fail(JoinPlace(place, key), "unknown key");
        }
        // The same object, not a copy: the reference is good for as long as the document is.
        return value;
    }

    const Json& Array(const Json& value, const std::string& place) const {
        if (!value.is_array()) Fail(place, "wrong type: expected an array");
        return value;
    }

    std::string String(const Json& value, const std::string& place) const {
        if (!value.is_string()) Fail(place, "wrong type: expected a string");
        return value.get<std::string>();
    }

    // A string that the log shows, at most `longest` bytes.
    std::string Text(const Json& value, const std::string& place, std::size_t longest) const {
        std::string text = String(value, place);
        if (text.size() > longest)
            Fail(place, "longer than " + std::to_string(longest) + " bytes (" + std::to_string(text.size()) + ")");
        return text;
    }

    // An integer, or a "0x..." string, from `low` to `high`.
    std::int64_t Number(const Json& value, const std::string& place, std::int64_t low, std::int64_t high,
                        std::string_view what = "value") const {
        std::int64_t number = 0;
        // Has to come before the next test, since is_number_integer is true of unsigned values as
        // well. What reaches that branch was written with a minus sign.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // Compared while still unsigned, so a value beyond the signed range is refused here
            // and never turns negative in the cast below. This needs a `high` that is not
            // negative.
            if (u > static_cast<std::uint64_t>(high)) OutOfRange(place, low, high, what);
            number = static_cast<std::int64_t>(u);
        } else if (value.is_number_integer()) {
            number = value.get<std::int64_t>();
        } else if (value.is_string()) {
            number = HexString(value.get<std::string>(), place, low, high, what);
        } else {
            // A number with a fraction or an exponent ends here too, even a whole one such as 1.0,
            // as the parser stores it as floating point.
            Fail(place, "wrong type: expected an integer or a \"0x...\" string");
        }
        // The check that all three forms share. For hex strings it adds the lower bound, as
        // HexString tests only the upper one.
        if (number < low || number > high) OutOfRange(place, low, high, what);
        return number;
    }

    // Bytes as two hex digits each, separated by blanks: "00 B1 FF 62".
    std::vector<std::uint8_t> Bytes(const Json& value, const std::string& place) const {
        const std::string text = String(value, place);
        // Stays empty for a string that is empty or all blanks, which is accepted as no bytes.
        std::vector<std::uint8_t> bytes;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == ' ') {
                ++i;
                continue;
            }
            // Asks for two hex digits and then a blank or the end; the length tests come first so
            // that no index runs past the text. "00 B1" gives 0x00 at i = 0, skips the blank at 2
            // and gives 11 * 16 + 1 = 0xB1 at 3. "0B1" is refused, because the character after its
            // first pair is no blank.
            if (i + 1 >= text.size() || !IsHex(text[i]) || !IsHex(text[i + 1]) ||
                (i + 2 < text.size() && text[i + 2] != ' '))
                Fail(place, "not a byte string: expected two hex digits per byte, blank-separated");
            bytes.push_back(static_cast<std::uint8_t>(HexValue(text[i]) * 16 + HexValue(text[i + 1])));
            i += 2;
        }
        return bytes;
    }

    // 8-4-4-4-12 hex digits, as 4D1E55B2-F16F-11CF-88CB-001111000030.
    api::GUID Guid(const Json& value, const std::string& place) const {
        const std::string text = String(value, place);
        static constexpr std::size_t kDashes[] = {8, 13, 18, 23};
        // 32 digits and 4 dashes. The fixed offsets used further down are within the text only
        // because this length is settled first; a GUID in braces is too long and fails here.
        bool ok = text.size() == 36;
        for (std::size_t i = 0; ok && i < text.size(); ++i) {
            const bool dash = std::find(std::begin(kDashes), std::end(kDashes), i) != std::end(kDashes);
            ok = dash ? text[i] == '-' : IsHex(text[i]);
        }
        if (!ok) Fail(place, "not a GUID: expected the form 4D1E55B2-F16F-11CF-88CB-001111000030");
        // Reads `count` digits starting at `from`. Eight digits fill the 32 bits exactly, so no
        // caller may ask for more.
        auto hex = [&](std::size_t from, std::size_t count) {
            std::uint32_t v = 0;
            for (std::size_t i = from; i < from + count; ++i) v = v * 16 + HexValue(text[i]);
            return v;
        };
        api::GUID guid{};
        // The offsets step over the dashes: the groups begin at 0, 9, 14, 19 and 24. Data4 takes
        // its first two bytes from the fourth group and the other six from the fifth, so the GUID
        // in the message above ends in 88 CB 00 11 11 00 00 30.
        guid.Data1 = hex(0, 8);
        guid.Data2 = static_cast<std::uint16_t>(hex(9, 4));
        guid.Data3 = static_cast<std::uint16_t>(hex(14, 4));
        guid.Data4[0] = static_cast<std::uint8_t>(hex(19, 2));
        guid.Data4[1] = static_cast<std::uint8_t>(hex(21, 2));
        for (std::size_t k = 0; k < 6; ++k) guid.Data4[2 + k] = static_cast<std::uint8_t>(hex(24 + 2 * k, 2));
        return guid;
    }

    // Checks a name and hands it back, so it can be used in the middle of an expression; Faults
    // calls it for the check alone.
    std::string FunctionName(std::string_view name, const std::string& place) const {
        const auto names = sim::PlatformFunctionNames();
        // Tested ahead of the list, so that this name gets its own reason whether or not the list
        // contains it.
        if (name == "GetLastError") Fail(place, "GetLastError cannot be made to fail or to keep its value");
        if (std::find(names.begin(), names.end(), name) == names.end())
            Fail(place, "not a function of ApiDeclarations");
        return std::string(name);
    }

    // Serves the "fail" object of the whole bus and that of a single interface. A fault is a bare
    // error code or an object: "SetupDiEnumDeviceInterfaces": 5 is the same as {"error": 5}, and
    // {"at": 2, "error": 5} adds the index at which it fails.
    std::map<std::string, sim::Fault> Faults(const Json& value, const std::string& place) const {
        std::map<std::string, sim::Fault> faults;
        if (!value.is_object()) Fail(place, "wrong type: expected an object");
        for (const auto& [name, item] : value.items()) {
            const std::string itemPlace = JoinPlace(place, name);
            FunctionName(name, itemPlace);
            sim::Fault fault;
            if (item.is_object()) {
                Object(item, itemPlace, {"at", "error"});
                if (!item.contains("error")) Fail(itemPlace, "missing key \"error\"");
                fault.error = ErrorCode(item["error"], JoinPlace(itemPlace, "error"));
                if (item.contains("at")) {
                    // The other functions are refused an "at" rather than having it ignored.
                    // Without the key, fault.at keeps its default.
                    if (name != "SetupDiEnumDeviceInterfaces")
                        Fail(JoinPlace(itemPlace, "at"), "only SetupDiEnumDeviceInterfaces fails at an index");
                    fault.at = static_cast<std::uint32_t>(
                        Number(item["at"], JoinPlace(itemPlace, "at"), 0, 0xFFFFFFFF, "index"));
                }
            } else {
                fault.error = ErrorCode(item, itemPlace);
            }
            // Overwrites nothing, as SyntaxCheck has already refused an object with two equal
            // keys.
            faults[name] = fault;
        }
        return faults;
    }

    api::DWORD ErrorCode(const Json& value, const std::string& place) const {
        return static_cast<api::DWORD>(Number(value, place, 0, 0xFFFFFFFF, "error code"));
    }

    // Reads one interface, both for the "interfaces" list and for a plug action, so the two take
    // the same keys. Only "path" is required; whatever else is missing keeps the value set in the
    // initializer.
    sim::InterfaceSpec Interface(const Json& value, const std::string& place) const {
        Object(value, place,
               {"path", "vendorId", "productId", "version", "classGuid", "flags", "caps", "keyboard", "requiredSize",
                "fail", "serial", "port", "arrivesAfterMs", "leavesAfterMs", "grantedAfterMs"});
        if (!value.contains("path")) Fail(place, "missing key \"path\"");
        // Designated initializers must follow the order in which InterfaceSpec declares its
        // members, so a new one belongs in its declared position here.
        sim::InterfaceSpec described{.path = Text(value["path"], JoinPlace(place, "path"), kLongestPath),
                                     .vendorId = 0,
                                     .productId = 0,
                                     .version = 0,
                                     .classGuid = api::kHidGuid,
                                     .flags = 1,
                                     .caps = {},
                                     .keyboard = std::nullopt,
                                     .requiredSize = std::nullopt,
                                     .fail = {},
                                     .arrivesAfter = std::nullopt,
                                     .leavesAfter = std::nullopt,
                                     .grantedAfter = std::nullopt,
                                     .serial = {},
                                     .port = {}};
        // Leaves the target alone when the key is absent. The range makes the narrowing exact, and
        // going through Number means that 65521 and "0xFFF1" are equally good.
        auto u16 = [&](std::string_view key, std::uint16_t& target) {
            if (value.contains(key))
                target = static_cast<std::uint16_t>(Number(value[key], JoinPlace(place, key), 0, 0xFFFF));
        };
        u16("vendorId", described.vendorId);
        u16("productId", described.productId);
        u16("version", described.version);
        if (value.contains("classGuid")) described.classGuid = Guid(value["classGuid"], JoinPlace(place, "classGuid"));
        if (value.contains("flags"))
            described.flags = static_cast<api::DWORD>(Number(value["flags"], JoinPlace(place, "flags"), 0, 0xFFFFFFFF));
        if (value.contains("caps")) described.caps = Caps(value["caps"], JoinPlace(place, "caps"));
        // The key's presence alone makes the interface a keyboard: an empty object gives one with
        // the default behaviour, while a missing key leaves `keyboard` without a value.
        if (value.contains("keyboard")) {
            const std::string kbPlace = JoinPlace(place, "keyboard");
            // "transfersAtMs" is what the last run on a bus file left there; a new run makes its own.
            const Json& kb = Object(value["keyboard"], kbPlace,
                                    {"config", "answer", "stores", "dropsAfterSave", "failsWrite", "staleReads",
                                     "silentForMs", "writes", "transfersAtMs"});
            sim::KeyboardBehaviour behaviour;
            if (kb.contains("config"))
                behaviour.config =
                    static_cast<std::uint8_t>(Number(kb["config"], JoinPlace(kbPlace, "config"), 0, 0xFF));
            if (kb.contains("answer")) behaviour.answer = Bytes(kb["answer"], JoinPlace(kbPlace, "answer"));
            if (kb.contains("stores"))
                behaviour.stores =
                    static_cast<std::uint8_t>(Number(kb["stores"], JoinPlace(kbPlace, "stores"), 0, 0xFF));
            if (kb.contains("dropsAfterSave")) {
                const Json& drops = kb["dropsAfterSave"];
                if (!drops.is_boolean())
                    Fail(JoinPlace(kbPlace, "dropsAfterSave"), "wrong type: expected true or false");
                behaviour.dropsAfterSave = drops.get<bool>();
            }
            if (kb.contains("failsWrite"))
                behaviour.failsWrite = ErrorCode(kb["failsWrite"], JoinPlace(kbPlace, "failsWrite"));
            if (kb.contains("staleReads"))
                behaviour.staleReads =
                    static_cast<int>(Number(kb["staleReads"], JoinPlace(kbPlace, "staleReads"), 0, 255, "count"));
            if (kb.contains("silentForMs"))
                behaviour.silentFor = std::chrono::milliseconds(Number(
                    kb["silentForMs"], JoinPlace(kbPlace, "silentForMs"), 0, kLatestChangeMs, "time in milliseconds"));
            // A run on a bus file writes this count back under the same key, and the next run
            // picks it up here. The upper bound is the largest int, so the cast loses nothing.
            if (kb.contains("writes"))
                behaviour.writes = static_cast<int>(
                    Number(kb["writes"], JoinPlace(kbPlace, "writes"), 0, std::numeric_limits<int>::max(), "count"));
            described.keyboard = behaviour;
        }
        if (value.contains("requiredSize"))
            described.requiredSize =
                static_cast<api::DWORD>(Number(value["requiredSize"], JoinPlace(place, "requiredSize"), 0, 0xFFFFFFFF));
        if (value.contains("fail")) described.fail = Faults(value["fail"], JoinPlace(place, "fail"));
        // A time of 0 is not the same as no key: it sets the optional to zero milliseconds, where
        // a missing key leaves it empty.
        auto after = [&](std::string_view key, std::optional<std::chrono::milliseconds>& target) {
            if (value.contains(key))
                target = std::chrono::milliseconds(
                    Number(value[key], JoinPlace(place, key), 0, kLatestChangeMs, "time in milliseconds"));
        };
        after("arrivesAfterMs", described.arrivesAfter);
        after("leavesAfterMs", described.leavesAfter);
        after("grantedAfterMs", described.grantedAfter);
        if (value.contains("serial")) {
            // A coarse limit in bytes before the text is converted. A UTF-16 unit takes at most
            // three bytes of UTF-8, so four per unit refuses no serial that the exact count below
            // would take: 126 euro signs are 378 bytes and pass both, while 127 letters pass this
            // one and fail the next.
            described.serial = Text(value["serial"], JoinPlace(place, "serial"), kLongestSerial * 4);
            if (Utf16FromUtf8(described.serial).size() > kLongestSerial)
                Fail(JoinPlace(place, "serial"),
                     "longer than a USB string's " + std::to_string(kLongestSerial) + " characters");
        }
        if (value.contains("port")) described.port = Text(value["port"], JoinPlace(place, "port"), kLongestPort);
        return described;
    }

    // Looks keys up in kCapsFields instead of calling Object with a list, so the table alone
    // decides which are known. Fields that are not named stay zero.
    api::HIDP_CAPS Caps(const Json& value, const std::string& place) const {
        if (!value.is_object()) Fail(place, "wrong type: expected an object");
        api::HIDP_CAPS caps{};
        for (const auto& [key, item] : value.items()) {
            const auto* field = std::find_if(std::begin(kCapsFields), std::end(kCapsFields),
                                             [&name = key](const CapsField& f) { return f.name == name; });
            if (field == std::end(kCapsFields)) Fail(JoinPlace(place, key), "unknown key");
            caps.*(field->field) = static_cast<api::USHORT>(Number(item, JoinPlace(place, key), 0, 0xFFFF));
        }
        return caps;
    }

    std::map<api::DWORD, std::string> Messages(const Json& value, const std::string& place) const {
        if (!value.is_object()) Fail(place, "wrong type: expected an object");
        std::map<api::DWORD, std::string> messages;
        for (const auto& [key, item] : value.items()) {
            const std::string itemPlace = JoinPlace(place, key);
            // Stays -1 when the key has neither of the two forms, and the range check below then
            // refuses it.
            std::int64_t code = -1;
            if (key.size() > 2 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X')) {
                code = HexString(key, itemPlace, 0, 0xFFFFFFFF, "error code");
            } else if (!key.empty() && key.size() <= 10 &&
                       std::all_of(key.begin(), key.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
                // At most ten digits get here, so stoll cannot overflow. That is enough for
                // 4294967295, the largest code; a greater one such as 9999999999 is left to the
                // next check.
                code = std::stoll(key);
            }
            if (code < 0 || code > 0xFFFFFFFF) Fail(itemPlace, "not an error code: expected a number or \"0x...\"");
            messages[static_cast<api::DWORD>(code)] = Text(item, itemPlace, kLongestMessage);
        }
        return messages;
    }

    // A list of actions; nothing may follow a close, as the window is gone by then.
    std::vector<Action> Actions(const Json& value, const std::string& place, bool insideWait,
                                std::size_t& interfaceCount) const {
        const Json& list = Array(value, place);
        std::vector<Action> actions;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Looks back at the action before this one, so a close may still be the last of its
            // list.
            if (!actions.empty() && actions.back().kind == Action::Kind::Close)
                Fail(IndexPlace(place, i),
                     "comes after \"close\" (" + actions.back().place + "), when the window is gone");
            // The count goes by reference through nested lists too, so a plug made during a wait
            // is counted for the actions that follow it in the file.
            actions.push_back(ParseAction(list[i], IndexPlace(place, i), insideWait, interfaceCount));
        }
        return actions;
    }

    // `interfaceCount` is the number of interfaces the bus holds at this point of the file.
    Action ParseAction(const Json& value, const std::string& place, bool insideWait,
                       std::size_t& interfaceCount) const {
        Action action;
        // Kept with the action so that a later message can point back to it, as the one about
        // "close" does.
        action.place = place;
        if (value.is_string()) {
            const std::string name = value.get<std::string>();
            if (name == "write")
                action.kind = Action::Kind::Write;
            else if (name == "read")
                action.kind = Action::Kind::Read;
            else if (name == "close")
                action.kind = Action::Kind::Close;
            else
                Fail(place, "unknown action " + Quoted(name) + " (write, read, close, or an object)");
            return action;
        }
        Object(value, place, {"write", "read", "select", "clear", "unplug", "plug"});
        // Object has refused unknown keys but lets through an empty object and one with several
        // known keys. Both stop here, so begin() below is the only member.
        if (value.size() != 1) Fail(place, "an action object has exactly one key");
        const auto only = value.begin();
        const std::string& key = only.key();
        const Json& item = only.value();
        const std::string itemPlace = JoinPlace(place, key);
        if (key == "write" || key == "read") {
            action.kind = key == "write" ? Action::Kind::Write : Action::Kind::Read;
            // Also bounds the recursion: a list under "do" can hold only plain commands, so
            // Actions is never entered more than one level deep.
            if (insideWait) Fail(itemPlace, "a command inside a wait is a plain click: write it as \"" + key + "\"");
            Object(item, itemPlace, {"duringWait", "do"});
            if (!item.contains("duringWait")) Fail(itemPlace, "missing key \"duringWait\"");
            if (!item.contains("do")) Fail(itemPlace, "missing key \"do\"");
            // A Write waits once, a Read twice.
            const int waits = key == "write" ? 1 : 2;
            // Counts from 1: a write accepts only 1, a read 1 or 2.
            action.duringWait =
                static_cast<int>(Number(item["duringWait"], JoinPlace(itemPlace, "duringWait"), 1, waits, "index"));
            action.during = Actions(item["do"], JoinPlace(itemPlace, "do"), true, interfaceCount);
        } else if (key == "select") {
            action.kind = Action::Kind::Select;
            Object(item, itemPlace, {"OptionKBType", "OptionOSPlatform"});
            if (item.empty()) Fail(itemPlace, "names no group");
            for (const auto& [group, index] : item.items()) {
                const bool kb = group == "OptionKBType";
                // The last valid index follows from the number of models or systems, so a new one
                // is accepted here without a change.
                const int last = kb ? kModelCount - 1 : kHostOsCount - 1;
                // An object may name both groups; the selections keep the order of the file,
                // because the document type is an ordered one.
                action.selections.emplace_back(
                    kb ? OptionGroupName::OptionKBType : OptionGroupName::OptionOSPlatform,
                    static_cast<int>(Number(index, JoinPlace(itemPlace, group), 0, last, "index")));
            }
        } else if (key == "clear") {
            action.kind = Action::Kind::Clear;
            const std::string group = String(item, itemPlace);
            if (group == "OptionKBType")
                action.group = OptionGroupName::OptionKBType;
            else if (group == "OptionOSPlatform")
                action.group = OptionGroupName::OptionOSPlatform;
            else
                Fail(itemPlace, "unknown group " + Quoted(group) + " (OptionKBType or OptionOSPlatform)");
        } else if (key == "unplug") {
            action.kind = Action::Kind::Unplug;
            // Without this test an empty bus would be reported with the range "0 to -1".
            if (interfaceCount == 0) Fail(itemPlace, "index out of range (the bus has no interface)");
            // An unplug does not lower the count, so later actions go on using the same numbering:
            // on a bus of four, index 3 is still accepted after 1 has been unplugged.
            action.interfaceIndex =
                static_cast<int>(Number(item, itemPlace, 0, static_cast<std::int64_t>(interfaceCount) - 1, "index"));
        } else {
            // Only "plug" can be left, as Object refused the keys that are not in its list. A key
            // added there needs a branch of its own above this one.
            action.kind = Action::Kind::Plug;
            if (interfaceCount >= kMostInterfaces)
                Fail(itemPlace, "the bus holds " + std::to_string(kMostInterfaces) + " interfaces already");
            action.plugged = Interface(item, itemPlace);
            // Raised once the interface has been read, so that a following unplug can name it:
            // after a plug on a bus of four, index 4 is accepted.
            ++interfaceCount;
        }
        return action;
    }

private:
    [[noreturn]] void OutOfRange(const std::string& place, std::int64_t low, std::int64_t high,
                                 std::string_view what) const {
        Fail(place, std::string(what) + " out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
    }

    std::int64_t HexString(const std::string& text, const std::string& place, std::int64_t low, std::int64_t high,
                           std::string_view what) const {
        // Needs at least one digit after the prefix, so "0x" alone is refused. Both cases of x and
        // of the digits are taken.
        if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
            !std::all_of(text.begin() + 2, text.end(), IsHex))
            Fail(place, "not a number: " + Quoted(text) + " (an integer or a \"0x...\" string)");
        std::int64_t number = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            number = number * 16 + HexValue(text[i]);
            // Tested after every digit, so a long string stops before the sum can overflow.
            // "0x1F4" goes through 1, 31 and 500; with a limit of 255 it would stop at the third
            // digit.
            if (number > high) OutOfRange(place, low, high, what);
        }
        return number;
    }

    static bool IsHex(char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; }
    // Expects a character that IsHex has accepted; the callers check first. 'B' is lowered to 'b'
    // and gives 1 + 10 = 11.
    static std::uint32_t HexValue(char ch) {
        if (ch >= '0' && ch <= '9') return static_cast<std::uint32_t>(ch - '0');
        return static_cast<std::uint32_t>(std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10);
    }

    std::string fileName_;
};

}  // namespace

Scenario ParseScenario(std::string_view text, std::string_view fileName) {
    const Reader reader(fileName);
    SyntaxCheck check(text);
    // The returned flag is not needed, since each refusal leaves its reason in check.problem. This
    // must come before the parse below, which builds the whole document in memory.
    Json::sax_parse(text, &check);
    if (!check.problem.empty()) reader.Fail("", check.problem);
    // Checked above, so the parse refuses nothing.
    Json root = Json::parse(text);

    // Also refuses a file whose top level is valid JSON but no object; the place is empty, so that
    // message has only the file name before it.
    reader.Object(root, "",
                  {"description", "interfaces", "fail", "keepLastErrorOnSuccess", "messages", "actions",
                   "arrivalEvents", "searchTakesMs"});
    Scenario scenario;
    scenario.fileName = std::string(fileName);
    // Checked for its type and then dropped: the description is for whoever reads the file.
    if (root.contains("description")) reader.String(root["description"], "description");
    if (root.contains("interfaces")) {
        const Json& list = reader.Array(root["interfaces"], "interfaces");
        for (std::size_t i = 0; i < list.size(); ++i)
            scenario.bus.interfaces.push_back(reader.Interface(list[i], IndexPlace("interfaces", i)));
    }
    if (root.contains("fail")) scenario.bus.fail = reader.Faults(root["fail"], "fail");
    if (root.contains("arrivalEvents")) {
        const std::string events = reader.String(root["arrivalEvents"], "arrivalEvents");
        // "notifications" sets nothing and so means the same as leaving the key out: the bus keeps
        // its default.
        if (events == "kernel")
            scenario.bus.arrivalEvents = sim::ArrivalEvents::Kernel;
        else if (events == "udev")
            scenario.bus.arrivalEvents = sim::ArrivalEvents::Udev;
        else if (events != "notifications")
            reader.Fail("arrivalEvents", "expected \"notifications\", \"kernel\" or \"udev\"");
    }
    if (root.contains("searchTakesMs"))
        scenario.bus.searchTakes = std::chrono::milliseconds(
            reader.Number(root["searchTakesMs"], "searchTakesMs", 0, 60'000, "time in milliseconds"));
    if (root.contains("keepLastErrorOnSuccess")) {
        const Json& list = reader.Array(root["keepLastErrorOnSuccess"], "keepLastErrorOnSuccess");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string place = IndexPlace("keepLastErrorOnSuccess", i);
            scenario.bus.keepLastErrorOnSuccess.insert(reader.FunctionName(reader.String(list[i], place), place));
        }
    }
    if (root.contains("messages")) scenario.bus.messages = reader.Messages(root["messages"], "messages");
    if (root.contains("actions")) {
        // Starts from the interfaces read above, whatever the order of the keys in the file, and
        // is then moved on by the plug actions.
        std::size_t interfaceCount = scenario.bus.interfaces.size();
        scenario.actions = reader.Actions(root["actions"], "actions", false, interfaceCount);
    }
    return scenario;
}

}  // namespace tessarin
