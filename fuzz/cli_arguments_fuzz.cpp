// Feeds arbitrary command lines (the input split at NUL bytes) to tessarinctl's argument
// parser: no crash, and a command line it accepts is one the tool can act on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/cli_arguments.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "accepted: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarin::cli;
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    if (size == 0) args.clear();
    const ParsedArguments parsed = ParseArguments(args);
    if (!parsed.error.empty()) return 0;
    const CliOptions& o = parsed.options;
    if (o.help || o.version) return 0;
    if (o.verb == Verb::None) Broken("no verb");
    if (o.device && o.all) Broken("--device with --all");
    if (o.verb == Verb::Write) {
        if (!o.model || !o.host) Broken("a write without its model and host");
    } else if (o.model || o.host || o.force || o.noVerify) {
        Broken("a write option on another verb");
    }
    (void)HelpText(o.verb);
    return 0;
}
