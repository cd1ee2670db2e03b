// Reading tessarinctl's command line, and its help texts.
#include "app/cli/cli_arguments.h"

#include <string_view>

#include "app/cli/config_names.h"

namespace tessarin::cli {
namespace {

struct VerbInfo {
    Verb verb;
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
};

constexpr VerbInfo kVerbs[] = {
    {Verb::List, "list", "tessarinctl list [--json] [--log FILE]",
     "Lists every attached keyboard: its device path, version, feature report length and the\n"
     "configuration stored in it. A keyboard that cannot be opened or read is listed with the reason.\n"},
    {Verb::Read, "read", "tessarinctl read [--device PATH | --all] [--json] [--log FILE]",
     "Reads the configuration stored in the keyboard. With several keyboards attached, name one\n"
     "with --device PATH (a path that `tessarinctl list` shows) or read each with --all.\n"},
    {Verb::Write, "write",
     "tessarinctl write --model MODEL --host HOST [--device PATH | --all] [--force] [--no-verify]\n"
     "                  [--json] [--log FILE]",
     "Stores a configuration in the keyboard. It reads the keyboard first and writes nothing when it\n"
     "already holds that configuration (\"unchanged\"; --force writes anyway); after writing it reads\n"
     "the configuration back and compares (--no-verify skips that).\n"},
    {Verb::Scan, "scan", "tessarinctl scan [--json] [--log FILE]",
     "Lists every HID interface of the machine: path, vendor and product ID, version, usage page and\n"
     "usage, feature report length, whether it could be opened and why not; the keyboard is marked.\n"},
};

const VerbInfo* FindVerb(std::string_view name) {
    for (const VerbInfo& info : kVerbs)
        if (info.name == name) return &info;
    return nullptr;
}

const VerbInfo* InfoOf(Verb verb) {
    for (const VerbInfo& info : kVerbs)
        if (info.verb == verb) return &info;
    return nullptr;
}

constexpr std::string_view kOptions =
    "options:\n"
    "  --model MODEL   the keyboard model (write)\n"
    "  --host HOST     the host system the keyboard serves (write)\n"
    "  --device PATH   the keyboard at PATH, as `tessarinctl list` shows it (read, write)\n"
    "  --all           each attached keyboard in turn (read, write)\n"
    "  --force         writes even when the keyboard already holds the configuration (write)\n"
    "  --no-verify     does not read the configuration back after writing (write)\n"
    "  --json          prints one JSON object instead of lines\n"
    "  --log FILE      appends the diagnostic log, every call to the system, to FILE\n"
    "  --help          this text; `tessarinctl VERB --help` for one verb\n"
    "  --version       the version and the keyboard this build looks for\n";

std::string ValuesText() {
    return "MODEL is one of " + ModelList() + "; HOST one of " + HostList() + " (any case).\n";
}

constexpr std::string_view kExitStatus =
    "exit status: 0 success (also \"unchanged\"), 1 a keyboard failed (transfer, answer, verify),\n"
    "2 usage, 3 no keyboard found, 4 a keyboard found but not accessible, 5 several keyboards and\n"
    "neither --device nor --all; with --all the highest status of all keyboards.\n";

bool Applies(std::string_view option, Verb verb) {
    if (option == "--model" || option == "--host" || option == "--force" || option == "--no-verify")
        return verb == Verb::Write;
    if (option == "--device" || option == "--all") return verb == Verb::Read || verb == Verb::Write;
    return true;
}

}  // namespace

std::string HelpText(Verb verb) {
    if (const VerbInfo* info = InfoOf(verb)) {
        std::string text = "usage: ";
        text.append(info->usage).append("\n\n").append(info->summary);
        if (verb == Verb::Write) text.append("\n").append(ValuesText());
        return text.append("\n").append(kExitStatus);
    }
    std::string text =
        "usage: tessarinctl VERB [OPTIONS]\n"
        "Configures the model and host system of the point-of-sale keyboards attached to this machine.\n\n"
        "verbs:\n"
        "  list    every attached keyboard and its stored configuration\n"
        "  read    the configuration stored in the keyboard\n"
        "  write   stores a configuration: --model MODEL --host HOST\n"
        "  scan    every HID interface of the machine, the keyboard marked\n\n";
    return text.append(kOptions).append("\n").append(ValuesText()).append("\n").append(kExitStatus);
}

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    CliOptions& o = parsed.options;
    std::vector<std::string> given;  // options, in order, to check against the verb at the end
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        auto value = [&](std::string& target) {
            if (inlineValue) {
                target = *inlineValue;
            } else if (i + 1 < args.size()) {
                target = args[++i];
            } else {
                parsed.error = arg + " needs a value";
                return false;
            }
            if (target.empty()) {
                parsed.error = arg + " needs a value";
                return false;
            }
            return true;
        };
        const bool takesValue = arg == "--log" || arg == "--device" || arg == "--model" || arg == "--host";
        if (inlineValue && !takesValue) {
            parsed.error = arg + " takes no value";
            return parsed;
        }
        std::string text;
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--all") {
            o.all = true;
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "--no-verify") {
            o.noVerify = true;
        } else if (arg == "--log") {
            if (!value(text)) return parsed;
            o.logFile = text;
        } else if (arg == "--device") {
            if (!value(text)) return parsed;
            o.device = text;
        } else if (arg == "--model") {
            if (!value(text)) return parsed;
            o.model = ParseModel(text);
            if (!o.model) {
                parsed.error = "unknown model \"" + text + "\"; the models are " + ModelList();
                return parsed;
            }
        } else if (arg == "--host") {
            if (!value(text)) return parsed;
            o.host = ParseHost(text);
            if (!o.host) {
                parsed.error = "unknown host \"" + text + "\"; the hosts are " + HostList();
                return parsed;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            parsed.error = "unknown option " + arg;
            return parsed;
        } else if (o.verb == Verb::None) {
            const VerbInfo* info = FindVerb(arg);
            if (info == nullptr) {
                parsed.error = "unknown verb \"" + arg + "\"; the verbs are list, read, write, scan";
                return parsed;
            }
            o.verb = info->verb;
            continue;
        } else {
            parsed.error = "unexpected argument \"" + arg + "\"";
            return parsed;
        }
        given.push_back(arg);
    }
    if (o.help || o.version) return parsed;
    if (o.verb == Verb::None) {
        parsed.error = "no verb given; the verbs are list, read, write, scan";
        return parsed;
    }
    const std::string verbName(InfoOf(o.verb)->name);
    for (const std::string& option : given) {
        if (!Applies(option, o.verb)) {
            parsed.error = option + " does not apply to " + verbName;
            return parsed;
        }
    }
    if (o.device && o.all) {
        parsed.error = "--device and --all exclude each other";
        return parsed;
    }
    if (o.verb == Verb::Write && (!o.model || !o.host)) {
        const std::string model = "--model MODEL (one of " + ModelList() + ")";
        const std::string host = "--host HOST (one of " + HostList() + ")";
        parsed.error = "write needs " + (!o.model && !o.host ? model + " and " + host : !o.model ? model : host);
        return parsed;
    }
    return parsed;
}

}  // namespace tessarin::cli
