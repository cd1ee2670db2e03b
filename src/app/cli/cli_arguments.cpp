// Reading tessarinctl's command line, and its help texts, from one table of its verbs and one
// of its options.
#include "app/cli/cli_arguments.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/cli/config_names.h"
#include "app/cli/interrupt.h"
#include "app/cli/tessarinctl.h"
#include "app/cli/verb_handlers.h"
#include "app/command_line/argument_reader.h"
#include "text/quoted_text.h"
#include "text/wrapped_text.h"

namespace tessarin::cli {
namespace {

using command_line::Option;

// An exit status and one of its causes; two causes of one status are joined with "or".
struct StatusCause {
    // StatusText sorts the causes by this number and joins neighbours that share it, so a verb's
    // rows need not be listed in the order of their status.
    int status;
    // A fragment without a capital or an end mark: StatusText puts the number before it, and ", ",
    // " or " or the final full stop around it.
    std::string_view text;
};

// What every run can end with, whatever its verb: after the row's own, in the order of the status.
// 128 + the signal: the transfer in progress was finished and the record written first.
// clang-format off
constexpr StatusCause kEveryRun[] = {
    {kKeyboardFailed, "the output or the log could not be written"},
    {kUsage, "usage"},
    {128 + kSignalHangUp, "a hangup (SIGHUP, the console closed)"},
    {128 + kSignalInterrupt, "an interrupt (SIGINT, Ctrl+C)"},
    {128 + kSignalTerminate, "a termination (SIGTERM, Ctrl+Break) ended the run"},
};
constexpr StatusCause kListed = {kKeyboardFailed, "the HID interfaces could not be listed"};
constexpr StatusCause kNone = {kNoKeyboard, "no keyboard found"};
constexpr StatusCause kNotOpened = {kNotAccessible, "a keyboard found but not accessible"};
constexpr StatusCause kSeveral = {kSeveralKeyboards, "several keyboards and neither --device nor --all"};
constexpr StatusCause kWritten = {kSuccess, "success (also \"unchanged\")"};
constexpr StatusCause kWriteFailed = {
    kKeyboardFailed, "a keyboard failed (transfer, answer, in use, verify, a write that may have arrived)"};

constexpr StatusCause kListStatuses[] = {
    {kSuccess, "success"}, {kKeyboardFailed, "a keyboard failed (transfer, answer, in use)"}, kListed, kNone,
    kNotOpened};
constexpr StatusCause kReadStatuses[] = {
    {kSuccess, "success"}, {kKeyboardFailed, "a keyboard failed (transfer, answer, in use)"}, kListed, kNone,
    kNotOpened, kSeveral};
constexpr StatusCause kWriteStatuses[] = {kWritten, kWriteFailed, kListed, kNone, kNotOpened, kSeveral};
constexpr StatusCause kScanStatuses[] = {{kSuccess, "success"}, kListed};
// The three causes with kKeyboardFailed come out as one entry joined by "or", in the order they
// have here, because the sort in StatusText is stable.
constexpr StatusCause kWatchStatuses[] = {
    {kSuccess, "every keyboard succeeded"},
    {kKeyboardFailed, "a keyboard failed (transfer, answer, in use, verify, not accessible)"},
    {kKeyboardFailed, "the record could not be written"},
    {kKeyboardFailed, "the HID interfaces could not be listed at the start"},
    {kNoKeyboard, "no keyboard arrived before the timeout"}};
// The program's own help: what its verbs that act on keyboards give.
constexpr StatusCause kProgramStatuses[] = {kWritten, kWriteFailed, kListed, kNone, kNotOpened, kSeveral};
// clang-format on

constexpr std::string_view kHighestOfAll = "the highest status of all keyboards";
constexpr std::string_view kHighestWithAll = "with --all the highest status of all keyboards";

// A verb is a row: its name, its lines in the help, what runs it and the statuses it can give.
struct VerbInfo {
    // Must be unique among the rows: InfoOf and Bit both stop at the first row that matches.
    Verb verb;
    std::string_view name;
    std::string_view brief;  // its line in the program's help
    // Wrapped by hand and ended with a newline: HelpText appends it as it is, while the values and
    // the statuses go through WrappedText.
    std::string_view summary;
    // A reference: a row without its handler does not compile.
    std::remove_pointer_t<VerbHandler>& handler;
    // A view of one of the arrays above, which last as long as the program; a temporary list would
    // leave it dangling.
    std::span<const StatusCause> statuses;  // besides kEveryRun's
    // Left empty, as for scan and watch, StatusText ends after the last cause without a "; " part.
    std::string_view statusNote = {};       // after the statuses: how several keyboards make one
};

// clang-format off
constexpr VerbInfo kVerbs[] = {
    {.verb = Verb::List, .name = "list", .brief = "every attached keyboard and its stored configuration",
     .summary =
     "Lists every attached keyboard: its device path, version, feature report length and the\n"
     "configuration stored in it. A keyboard that cannot be opened or read is listed with the reason.\n",
     .handler = KeyboardsVerb, .statuses = kListStatuses, .statusNote = kHighestOfAll},
    {.verb = Verb::Read, .name = "read", .brief = "the configuration stored in the keyboard",
     .summary =
     "Reads the configuration stored in the keyboard. With several keyboards attached, name one\n"
     "with --device (a path, serial:S or port:P that `tessarinctl list` shows) or read each with --all.\n",
     .handler = KeyboardsVerb, .statuses = kReadStatuses, .statusNote = kHighestWithAll},
    {.verb = Verb::Write, .name = "write", .brief = "stores a configuration: --model MODEL --host HOST",
     .summary =
     "Stores a configuration in the keyboard. It reads the keyboard first and writes nothing when it\n"
     "already holds that configuration (\"unchanged\"; --force writes anyway); after writing it reads\n"
     "the configuration back and compares (--no-verify skips that).\n",
     .handler = KeyboardsVerb, .statuses = kWriteStatuses, .statusNote = kHighestWithAll},
    {.verb = Verb::Scan, .name = "scan", .brief = "every HID interface of the machine, the keyboard marked",
     .summary =
     "Lists every HID interface of the machine: path, vendor and product ID, version, usage page and\n"
     "usage, feature report length, whether it could be opened and why not; the keyboard is marked.\n",
     .handler = ScanVerb, .statuses = kScanStatuses},
    {.verb = Verb::Watch, .name = "watch", .brief = "configures each keyboard plugged in: --model MODEL --host HOST",
     .summary =
     "Waits for keyboards and configures each one as `write` does: those attached at the start and\n"
     "every one plugged in later, several side by side. Each gets a line as soon as it is done, OK or\n"
     "FAIL first; a keyboard that stays attached is configured once, plugged in again it is configured\n"
     "again. It stops after --count keyboards, after --timeout without an arrival, or on Ctrl+C once\n"
     "the keyboards in progress are done, and ends with a line that counts them.\n",
     .handler = WatchVerb, .statuses = kWatchStatuses},
};
// clang-format on
static_assert(std::ranges::all_of(kVerbs, [](const VerbInfo& v) { return !v.statuses.empty(); }),
              "each verb's row names the statuses it can give");

// Built from kVerbs in row order, so the index the reader gives for a verb is also its row in
// kVerbs; ParseArguments relies on that.
constexpr std::array<std::string_view, std::size(kVerbs)> kVerbNames = [] {
    std::array<std::string_view, std::size(kVerbs)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kVerbs[i].name;
    return names;
}();

// A bit per verb, as the reader's masks have them; None is the program's own help.
constexpr unsigned Bit(Verb verb) {
    // The bit is the row's position, not the enum's value: list 1, read 2, write 4, scan 8, watch
    // 16. Moving a row changes its bit, which is harmless as long as masks are written with Bit.
    for (std::size_t i = 0; i < std::size(kVerbs); ++i)
        if (kVerbs[i].verb == verb) return 1u << i;
    // One past the last row, 32 with five verbs. No mask in kOptions contains it, so a test
    // against Verb::None finds no required option.
    return 1u << std::size(kVerbs);
}
constexpr unsigned kKeyboardVerbs = Bit(Verb::Read) | Bit(Verb::Write);
// 4 | 16 = 20. It serves both as the verbs that accept an option and, for --model and --host, as
// the verbs that cannot do without it.
constexpr unsigned kWriting = Bit(Verb::Write) | Bit(Verb::Watch);

// Its order need not match kOptions: rows are found by their id or by their position in the table,
// not by the enum's value.
enum class Opt {
    Model,
    Host,
    Device,
    All,
    Force,
    NoVerify,
    WaitLock,
    Count,
    Timeout,
    Record,
    Json,
    Log,
    Help,
    Version
};

// A row of the options table. The reader and the help's option lines get `option`; the other
// fields are rules that this code checks itself and shows in its texts.
struct CliOption {
    Opt id;
    Option option;
    // A mask of Bit values. For these verbs ParseArguments reports the option as missing, and
    // UsageLine shows it without brackets; 0 makes it optional everywhere.
    unsigned requiredBy = 0;
    // Set on one option of the pair, which is enough for the check, since that asks whether both
    // were given. It has to be the earlier row: UsageLine leaves out the partner when it comes to
    // it later.
    std::optional<Opt> excludes;         // shown as [--this | --that] in a usage line
    // Null for free values, and then ValuesText passes the option over. The --model and --host
    // rows must have it, because ParseArguments calls it for their error message without a test.
    std::string (*choices)() = nullptr;  // the values it takes, for messages and help
};

// clang-format off
const CliOption kOptions[] = {
    {Opt::Model, {"--model", "", "MODEL", "the keyboard model", kWriting}, kWriting, {}, ModelList},
    {Opt::Host, {"--host", "", "HOST", "the host system the keyboard serves", kWriting}, kWriting, {},
     HostList},
    {Opt::Device,
     {"--device", "", "KEYBOARD",
      "the keyboard at the path KEYBOARD, or with the serial number S or at the USB port P for serial:S or port:P, "
      "as `tessarinctl list` shows them (with --all: each that matches)",
      kKeyboardVerbs},
     0, Opt::All, nullptr},
    {Opt::All, {"--all", "", "", "each attached keyboard, side by side", kKeyboardVerbs}, 0, {}, nullptr},
    {Opt::Force, {"--force", "", "", "writes even when the keyboard already holds the configuration", kWriting},
     0, {}, nullptr},
    {Opt::NoVerify, {"--no-verify", "", "", "does not read the configuration back after writing", Bit(Verb::Write)}, 0,
     {}, nullptr},
    {Opt::WaitLock,
     {"--wait-lock", "", "SECONDS",
      "waits up to SECONDS (default 5, a decimal) for a keyboard that another program is using",
      Bit(Verb::List) | kKeyboardVerbs | Bit(Verb::Watch)},
     0, {}, nullptr},
    {Opt::Count, {"--count", "", "N", "stops after N keyboards", Bit(Verb::Watch)}, 0, {}, nullptr},
    {Opt::Timeout,
     {"--timeout", "", "SECONDS", "stops when no keyboard arrived for SECONDS (a decimal) and none is in progress",
      Bit(Verb::Watch)},
     0, {}, nullptr},
    {Opt::Record, {"--record", "", "FILE", "appends a CSV row per keyboard to FILE, the bench's record", Bit(Verb::Watch)},
     0, {}, nullptr},
    {Opt::Json, {"--json", "", "", "prints JSON instead of lines: one object, JSON Lines for watch", 0}, 0, {}, nullptr},
    {Opt::Log, {"--log", "", "FILE", "appends the diagnostic log, every call to the system, to FILE", 0}, 0, {}, nullptr},
    {Opt::Help, {"--help", "-h", "", "this text; `tessarinctl VERB --help` for one verb", 0}, 0, {}, nullptr},
    {Opt::Version, {"--version", "-V", "", "the version and the keyboard this build looks for", 0}, 0, {}, nullptr},
};
// clang-format on

constexpr long kLongestWaitSeconds = 3600;

// "5", "0.5", "2.25": a decimal number of seconds, to the millisecond.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text) {
    // The first decimal counts 100 ms, the next 10, then 1: "2.25" gives whole 2 and millis 200 +
    // 50, so 2250 ms. From the fourth decimal on scale is 0, so further digits are accepted but
    // add nothing: "0.0019" is 1 ms.
    long whole = 0, millis = 0, scale = 100;
    // `digits` counts both sides of the point, so "5." and ".5" are numbers and "." is not.
    std::size_t i = 0, digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        whole = whole * 10 + (text[i] - '0');
        // Tested after each digit, so `whole` cannot grow past 36009 before the function returns,
        // and a long row of digits cannot overflow it.
        if (whole > kLongestWaitSeconds) return std::nullopt;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            millis += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    // Anything left unread, such as a sign, a space, a second point or a unit, leaves `i` short of
    // the end and refuses the whole text. Empty text fails for want of digits.
    if (digits == 0 || i != text.size()) return std::nullopt;
    // The loop above lets 3600 itself through, so the fraction needs its own test: "3600.0"
    // passes, "3600.5" does not.
    if (whole == kLongestWaitSeconds && millis > 0) return std::nullopt;
    return std::chrono::milliseconds(whole * 1000 + millis);
}

// Returns a reference into kOptions, not a copy: ParseArguments subtracts kOptions from its
// address to get the row's index.
const CliOption& OptionOf(Opt id) {
    for (const CliOption& o : kOptions)
        if (o.id == id) return o;
    // Not reached while each Opt has a row; it gives the function a value on that path.
    return kOptions[0];
}

// The options the help and the usage lines show for a verb: all but --help and --version.
bool Shown(const CliOption& o, Verb verb) {
    if (o.id == Opt::Help || o.id == Opt::Version) return verb == Verb::None;
    // A mask of 0 means the option goes with all verbs, as for --json and --log. The program's own
    // help shows the whole table.
    return verb == Verb::None || o.option.verbs == 0 || (o.option.verbs & Bit(verb)) != 0;
}

// Built at the first call and kept. The options go in with the order of kOptions, so an option
// index from the reader is a row of that table.
const command_line::Grammar& TheGrammar() {
    static const std::vector<Option> options = [] {
        std::vector<Option> list;
        for (const CliOption& o : kOptions) list.push_back(o.option);
        return list;
    }();
    static const command_line::Grammar grammar{options, kVerbNames, 0, false};
    return grammar;
}

const VerbInfo* InfoOf(Verb verb) {
    for (const VerbInfo& info : kVerbs)
        if (info.verb == verb) return &info;
    // Verb::None has no row. HelpText and StatusText take the null as the request for the
    // program's own help, so other callers must test for it.
    return nullptr;
}

std::string UsageLine(const VerbInfo& info) {
    std::string line = "usage: tessarinctl " + std::string(info.name);
    // For read the line is 23 characters long so far, so its options begin at column 24; wrapped
    // lines are aligned to that.
    const std::size_t indent = line.size() + 1;
    std::optional<Opt> skip;
    for (const CliOption& o : kOptions) {
        // While `skip` is empty it equals no id. Once --device has been shown as "[--device
        // KEYBOARD | --all]", it keeps --all from getting a group of its own.
        if (!Shown(o, info.verb) || o.id == skip) continue;
        std::string shown(o.option.name);
        if (!o.option.value.empty()) shown.append(" ").append(o.option.value);
        if (o.excludes) {
            shown += " | " + std::string(OptionOf(*o.excludes).option.name);
            skip = o.excludes;
        }
        line += (o.requiredBy & Bit(info.verb)) != 0 ? " " + shown : " [" + shown + "]";
    }
    // Wraps only between bracketed groups.
    std::string out, current;
    for (std::size_t at = 0; at < line.size();) {
        // The search starts after `at` because a piece begins with its own " [", which would
        // otherwise be found again and the loop would stand still. The required options have no
        // bracket and so stay in the first piece with the verb.
        std::size_t next = line.find(" [", at + 1);
        if (next == std::string::npos) next = line.size();
        const std::string piece = line.substr(at, next - at);
        // A piece wider than kHelpWidth is not split; it gets a line to itself and runs over.
        if (!current.empty() && current.size() + piece.size() > kHelpWidth) {
            out += current + "\n";
            // One space less than the indent, since the piece brings its own leading space.
            current.assign(indent - 1, ' ');
        }
        current += piece;
        at = next;
    }
    return out + current + "\n";
}

// "MODEL is one of ...; HOST one of ... (any case)."
std::string ValuesText(Verb verb) {
    std::string text;
    for (const CliOption& o : kOptions) {
        if (o.choices == nullptr || !Shown(o, verb)) continue;
        text += text.empty() ? std::string(o.option.value) + " is one of "
                             : "; " + std::string(o.option.value) + " one of ";
        text += o.choices();
    }
    // Empty for list, read and scan, which show no option with choices; HelpText then leaves out
    // the paragraph and its blank line.
    return text.empty() ? text : WrappedText(text + " (any case).", kHelpWidth, 0);
}

std::string StatusText(Verb verb) {
    const VerbInfo* info = InfoOf(verb);
    std::vector<StatusCause> causes;
    if (info != nullptr)
        causes.assign(info->statuses.begin(), info->statuses.end());
    else
        causes.assign(std::begin(kProgramStatuses), std::end(kProgramStatuses));
    // The common causes go in after the verb's own, and the sort must be stable to keep them
    // there: for scan, "the HID interfaces could not be listed" comes before "or the output or the
    // log could not be written".
    causes.insert(causes.end(), std::begin(kEveryRun), std::end(kEveryRun));
    std::ranges::stable_sort(causes, {}, &StatusCause::status);
    std::string text = "exit status:";
    // Stands for "no cause yet", which needs the statuses to be 0 or more: the first entry gets a
    // space before it, later ones a comma.
    int last = -1;
    for (const StatusCause& cause : causes) {
        if (cause.status == last) {
            text.append(" or ").append(cause.text);
        } else {
            text.append(last < 0 ? " " : ", ").append(std::to_string(cause.status)).append(" ").append(cause.text);
        }
        last = cause.status;
    }
    const std::string_view note = info != nullptr ? info->statusNote : kHighestWithAll;
    if (!note.empty()) text.append("; ").append(note);
    return WrappedText(text + ".", kHelpWidth, 0);
}

std::string OptionsText(Verb verb) {
    std::string text = "options:\n";
    for (const CliOption& o : kOptions) {
        if (!Shown(o, verb)) continue;
        // A copy, because the help may get the verbs' names added; the table's row stays as it is.
        Option shown = o.option;
        std::string help(shown.help);
        // In the program's help an option bound to certain verbs names them, in the order of
        // kVerbs: --force ends with " (write, watch)". One with mask 0 gets no such list.
        if (verb == Verb::None && shown.verbs != 0) {
            std::string names;
            for (const VerbInfo& info : kVerbs)
                if ((shown.verbs & Bit(info.verb)) != 0) names += (names.empty() ? "" : ", ") + std::string(info.name);
            help += " (" + names + ")";
        }
        shown.help = help;
        text += command_line::OptionLine(shown);
    }
    return text;
}

}  // namespace

// Null for Verb::None, so the result has to be tested before it is called.
VerbHandler HandlerOf(Verb verb) {
    const VerbInfo* info = InfoOf(verb);
    return info != nullptr ? &info->handler : nullptr;
}

std::string HelpText(Verb verb) {
    if (const VerbInfo* info = InfoOf(verb)) {
        std::string text = UsageLine(*info);
        text.append("\n").append(info->summary).append("\n").append(OptionsText(verb));
        if (const std::string values = ValuesText(verb); !values.empty()) text.append("\n").append(values);
        return text.append("\n").append(StatusText(verb));
    }
    std::string text =
        "usage: tessarinctl VERB [OPTIONS]\n"
        "Configures the model and host system of the point-of-sale keyboards attached to this machine.\n\n"
        "verbs:\n";
    // A name takes two spaces before it and at least two after it, hence the size plus 4. The
    // longest now, "watch", needs 9, so the column stays at 10.
    std::size_t column = 10;  // the briefs' column, further right for a long name
    for (const VerbInfo& info : kVerbs) column = std::max(column, info.name.size() + 4);
    for (const VerbInfo& info : kVerbs) {
        std::string line = "  " + std::string(info.name);
        // `column` is at least the line's size plus 2 here, so the unsigned subtraction cannot
        // wrap round.
        text += line.append(column - line.size(), ' ') + std::string(info.brief) + "\n";
    }
    return text.append("\n")
        .append(OptionsText(verb))
        .append("\n")
        .append(ValuesText(verb))
        .append("\n")
        .append(StatusText(verb));
}

// "serial:A1" gives By::Serial with "A1". The prefixes are matched in lower case, and text without
// one is taken whole as a path. "serial:" alone gives an empty value, which ParseArguments
// refuses.
DeviceChoice ChoiceOf(const std::string& device) {
    for (const auto& [prefix, by] : {std::pair{std::string_view("serial:"), DeviceChoice::By::Serial},
                                     std::pair{std::string_view("port:"), DeviceChoice::By::Port}})
        if (std::string_view(device).starts_with(prefix)) return {by, device.substr(prefix.size())};
    return {DeviceChoice::By::Path, device};
}

// An empty `error` means the arguments can be used. The first problem found ends the reading, and
// the options set up to then stay in the result, so the caller has to look at `error` first.
ParsedArguments ParseArguments(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    CliOptions& o = parsed.options;
    const command_line::Grammar& grammar = TheGrammar();
    const command_line::ReadArguments read = command_line::Read(grammar, args);
    // Set before the error is looked at, so a failed result still tells the verb if the reader
    // found one.
    if (read.verb) o.verb = kVerbs[*read.verb].verb;
    if (!read.error.empty()) {
        parsed.error = read.error;
        return parsed;
    }
    for (const command_line::ReadArguments::Given& given : read.given) {
        // The index is valid for kOptions because TheGrammar hands over the rows in the same
        // order.
        const CliOption& option = kOptions[given.option];
        const std::string& value = given.value;
        switch (option.id) {
        case Opt::Help:
            o.help = true;
            break;
        case Opt::Version:
            o.version = true;
            break;
        case Opt::Json:
            o.json = true;
            break;
        case Opt::All:
            o.all = true;
            break;
        case Opt::Force:
            o.force = true;
            break;
        case Opt::NoVerify:
            o.noVerify = true;
            break;
        case Opt::Log:
            o.logFile = value;
            break;
        case Opt::Record:
            o.recordFile = value;
            break;
        case Opt::Count: {
            int count = 0;
            // Six digits at most keep std::stoi within an int, so it cannot throw, and the digit
            // test rules out signs and spaces. "000012" is accepted as 12.
            bool digits = !value.empty() && value.size() <= 6;
            for (const char ch : value) digits = digits && ch >= '0' && ch <= '9';
            if (digits) count = std::stoi(value);
            if (!digits || count < 1) {
                parsed.error = "--count needs a number of keyboards from 1 to 999999, not " + QuotedText(value);
                return parsed;
            }
            o.count = count;
            break;
        }
        case Opt::Timeout: {
            const auto timeout = ParseSeconds(value);
            // Zero is tested after the conversion to milliseconds, so "0.0004" is refused like
            // "0". --wait-lock below accepts 0.
            if (!timeout || timeout->count() == 0) {
                parsed.error = "--timeout needs a number of seconds above 0 and up to " +
                               std::to_string(kLongestWaitSeconds) + ", not " + QuotedText(value);
                return parsed;
            }
            o.timeout = *timeout;
            break;
        }
        case Opt::Device:
            o.device = value;
            break;
        case Opt::WaitLock: {
            const auto wait = ParseSeconds(value);
            if (!wait) {
                parsed.error = "--wait-lock needs a number of seconds from 0 to " +
                               std::to_string(kLongestWaitSeconds) + ", not " + QuotedText(value);
                return parsed;
            }
            o.waitLock = *wait;
            break;
        }
        case Opt::Model:
        case Opt::Host: {
            const bool model = option.id == Opt::Model;
            const auto index = model ? ParseModel(value) : ParseHost(value);
            if (!index) {
                parsed.error = std::string(model ? "unknown model " : "unknown host ") + QuotedText(value) + "; the " +
                               (model ? "models" : "hosts") + " are " + option.choices();
                return parsed;
            }
            (model ? o.model : o.host) = index;
            break;
        }
        }
    }
    // Leaves before the checks on the verb and on combinations, so `tessarinctl write --help`
    // works without --model. A value that could not be read has already ended in an error, even
    // beside --help.
    if (o.help || o.version) return parsed;
    if (parsed.error = command_line::CheckVerb(grammar, read); !parsed.error.empty()) return parsed;
    if (o.device && ChoiceOf(*o.device).by != DeviceChoice::By::Path && ChoiceOf(*o.device).value.empty()) {
        parsed.error = "--device " + QuotedText(*o.device) + " names no serial number or port";
        return parsed;
    }
    // A serial number or a port may match several keyboards, and --all then acts on each.
    const bool matchesSeveral = o.device && ChoiceOf(*o.device).by != DeviceChoice::By::Path;
    for (const CliOption& option : kOptions) {
        // Lets "--device port:P --all" through, while a path together with --all is still refused
        // by the test below.
        if (option.id == Opt::Device && matchesSeveral) continue;
        // Has takes a position in the table, which the distance from the start of kOptions gives.
        // That works because both operands are references to its rows.
        if (option.excludes && read.Has(static_cast<std::size_t>(&option - kOptions)) &&
            read.Has(static_cast<std::size_t>(&OptionOf(*option.excludes) - kOptions))) {
            parsed.error = std::string(option.option.name) + " and " +
                           std::string(OptionOf(*option.excludes).option.name) + " exclude each other";
            return parsed;
        }
    }
    // Gathered first, so that one message names them all: "write needs --model MODEL (one of ...)
    // and --host HOST (one of ...)".
    std::vector<std::string> missing;
    for (const CliOption& option : kOptions) {
        if ((option.requiredBy & Bit(o.verb)) == 0 || read.Has(static_cast<std::size_t>(&option - kOptions))) continue;
        std::string text = std::string(option.option.name) + " " + std::string(option.option.value);
        if (option.choices != nullptr) text += " (one of " + option.choices() + ")";
        missing.push_back(std::move(text));
    }
    if (!missing.empty()) {
        // InfoOf is not null here: an option can be missing only through a bit in requiredBy, and
        // those bits belong to verbs with a row.
        parsed.error = std::string(InfoOf(o.verb)->name) + " needs " + missing[0];
        for (std::size_t i = 1; i < missing.size(); ++i) parsed.error += " and " + missing[i];
    }
    return parsed;
}

}  // namespace tessarin::cli
