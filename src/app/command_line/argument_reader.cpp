// One strict reading of a command line for every program.
#include "app/command_line/argument_reader.h"

#include "text/quoted_text.h"
#include "text/wrapped_text.h"

namespace tessarin::command_line {
namespace {

// Whole words only, no abbreviations. An empty short name is skipped because an empty argument
// would otherwise match it.
std::optional<std::size_t> FindOption(const Grammar& grammar, std::string_view word) {
    for (std::size_t i = 0; i < grammar.options.size(); ++i) {
        const Option& option = grammar.options[i];
        if (word == option.name || (!option.shortName.empty() && word == option.shortName)) return i;
    }
    return std::nullopt;
}

// A lone "-" is an ordinary word, while "-5" and "--" count as options and are refused when the
// grammar lacks them.
bool LooksLikeOption(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

// Read refuses repeats, so the first match is the only one. The pointer leads into `given` and is
// valid only while that vector is unchanged.
const ReadArguments::Given* ReadArguments::Find(std::size_t option) const {
    for (const Given& g : given)
        if (g.option == option) return &g;
    return nullptr;
}

// Stops at the first error and returns what was read up to there, so a caller has to look at
// `error` before using the rest.
ReadArguments Read(const Grammar& grammar, const std::vector<std::string>& args) {
    ReadArguments read;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i];
        std::optional<std::string> inlineValue;
        if (word.starts_with("--")) {
            // Split at the first '=', so "--model=a=b" gives the value "a=b". Short forms are not
            // split: "-m=a" is looked up whole.
            if (const auto eq = word.find('='); eq != std::string::npos) {
                inlineValue = word.substr(eq + 1);
                word.resize(eq);
            }
        }
        const auto index = FindOption(grammar, word);
        // Tested before the error and verb branches, so with stopAtUnknown neither can be reached.
        // The rest is copied from `args`, not from `word`, which may have lost its "=value".
        if (!index && grammar.stopAtUnknown) {
            read.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            return read;
        }
        if (!index && LooksLikeOption(word)) {
            read.error = "unknown option " + EscapedText(word);
            return read;
        }
        if (!index) {
            // The first word that is no option has to be the verb; options may stand before it.
            // Later words are operands, up to the number the grammar allows.
            if (!grammar.verbs.empty() && !read.verb) {
                for (std::size_t v = 0; v < grammar.verbs.size(); ++v)
                    if (grammar.verbs[v] == word) read.verb = v;
                if (!read.verb) {
                    read.error = "unknown verb " + QuotedText(word) + "; the verbs are " + Joined(grammar.verbs);
                    return read;
                }
            } else if (read.operands.size() < grammar.operands) {
                read.operands.push_back(word);
            } else {
                read.error = "unexpected argument " + QuotedText(word);
                return read;
            }
            continue;
        }
        const Option& option = grammar.options[*index];
        // Both forms of an option share one index, so "-h --help" is a repeat as well.
        if (read.Has(*index)) {
            read.error = std::string(option.name) + " is given twice";
            return read;
        }
        std::string value;
        if (option.value.empty()) {
            // The optional tells "--json=" from "--json": even an empty inline value is refused
            // for a switch.
            if (inlineValue) {
                read.error = std::string(option.name) + " takes no value";
                return read;
            }
        } else {
            // An inline value wins even when empty, so "--model=" is an error and does not take
            // the next word. Otherwise the next word is the value whatever it looks like, a
            // leading dash included.
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < args.size())
                value = args[++i];
            if (value.empty()) {
                read.error = std::string(option.name) + " needs a value";
                return read;
            }
        }
        read.given.push_back({*index, std::move(value)});
    }
    return read;
}

// Meant for a line that Read accepted; the verb and option indexes are used without a range check.
std::string CheckVerb(const Grammar& grammar, const ReadArguments& read) {
    if (grammar.verbs.empty()) return {};
    if (!read.verb) return "no verb given; the verbs are " + Joined(grammar.verbs);
    for (const ReadArguments::Given& g : read.given) {
        const Option& option = grammar.options[g.option];
        // Bit i stands for verbs[i]: a mask of 6 (binary 110) admits verbs 1 and 2 and refuses
        // verb 0.
        if (option.verbs != 0 && (option.verbs & (1u << *read.verb)) == 0)
            return std::string(option.name) + " does not apply to " + std::string(grammar.verbs[*read.verb]);
    }
    return {};
}

std::string Joined(std::span<const std::string_view> names) {
    std::string text;
    for (const std::string_view name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

std::string OptionLine(const Option& option, std::size_t column) {
    // A label too long for its column puts the text below it.
    std::string text = "  ";
    if (!option.shortName.empty()) text.append(option.shortName).append(", ");
    text += option.name;
    if (!option.value.empty()) text.append(" ").append(option.value);
    std::size_t lineStart = 0;
    // The 2 keeps at least two spaces before the help. "  -h, --help" is 12 long, fits column 18
    // and gets 6 spaces; a label of 17 does not fit, and the new line is padded with all 18.
    if (text.size() + 2 > column) {
        text += "\n";
        lineStart = text.size();
    }
    text.append(column - (text.size() - lineStart), ' ');
    return text + WrappedText(option.help, kHelpWidth, column, column);
}

}  // namespace tessarin::command_line
