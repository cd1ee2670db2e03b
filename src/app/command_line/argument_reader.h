// The reader of the programs' command lines: a table of options (long, with `--opt VALUE` or
// `--opt=VALUE`, and an optional short form), optionally a verb first among the words, and
// strict errors: an unknown option, a missing value, an option given twice, a stray word.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::command_line {

struct Option {
    std::string_view name;       // "--model"
    std::string_view shortName;  // "-h", or empty
    std::string_view value;      // the value's name in help ("MODEL"); empty for a switch
    std::string_view help;       // one line of the program's help
    // The verbs it applies to, bit i for verbs[i]; 0 for every verb and for none.
    unsigned verbs = 0;
};

struct Grammar {
    std::span<const Option> options;
    std::span<const std::string_view> verbs;  // empty: the program takes no verb
    std::size_t operands = 0;                 // words the program takes after its verb
    // The first word that is none of these options ends the line: the rest is another
    // program's.
    bool stopAtUnknown = false;
};

struct ReadArguments {
    std::optional<std::size_t> verb;  // into Grammar::verbs
    struct Given {
        std::size_t option;  // into Grammar::options
        std::string value;   // empty for a switch
    };
    std::vector<Given> given;  // in the order of the line
    std::vector<std::string> operands;
    std::vector<std::string> rest;  // with stopAtUnknown
    std::string error;              // one line; empty when the line is valid

    const Given* Find(std::size_t option) const;
    bool Has(std::size_t option) const { return Find(option) != nullptr; }
};

// `args` without the program's name. Whether an option applies to the verb is checked once the
// whole line is read, so that `--help` and `--version` stand on their own; see CheckVerb.
ReadArguments Read(const Grammar& grammar, const std::vector<std::string>& args);

// The error of an option given that the verb does not take, or of a missing verb; empty when
// there is none.
std::string CheckVerb(const Grammar& grammar, const ReadArguments& read);

// "list, read, write, scan"
std::string Joined(std::span<const std::string_view> names);

// "  -h, --help      this text", the help column starting at `column`.
std::string OptionLine(const Option& option, std::size_t column = 18);

}  // namespace tessarin::command_line
