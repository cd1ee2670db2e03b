// The command line of tessarinctl: a verb and its options, read strictly so that a typing
// error ends in a usage message rather than in an action on a keyboard.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::cli {

enum class Verb { None, List, Read, Write, Scan, Watch };

struct CliOptions {
    Verb verb = Verb::None;
    bool help = false;
    bool version = false;
    bool json = false;
    std::optional<std::string> logFile;
    std::optional<std::string> device;
    bool all = false;
    bool force = false;
    bool noVerify = false;
    std::optional<int> model;  // OptionKBType index
    std::optional<int> host;   // OptionOSPlatform index
    // How long to wait for a keyboard that another program holds.
    std::chrono::milliseconds waitLock{5000};
    std::optional<int> count;                          // watch: keyboards before it stops
    std::optional<std::chrono::milliseconds> timeout;  // watch: how long without an arrival
    std::optional<std::string> recordFile;             // watch: the CSV record
};

// What --device names: a device path as `tessarinctl list` shows it, or "serial:S" or
// "port:P", which stay the same when the keyboard is plugged in again.
struct DeviceChoice {
    enum class By { Path, Serial, Port };
    By by = By::Path;
    std::string value;  // the path, serial number or port
};
DeviceChoice ChoiceOf(const std::string& device);

struct ParsedArguments {
    CliOptions options;
    std::string error;  // one line; empty when the command line is valid
};

// The arguments after the program name.
ParsedArguments ParseArguments(const std::vector<std::string>& args);

// The help of the program, or of one verb.
std::string HelpText(Verb verb);

// What runs a verb: its row's handler (verb_handlers.h), or nullptr for Verb::None.
struct VerbRun;
using VerbHandler = int (*)(const VerbRun& run);
VerbHandler HandlerOf(Verb verb);

}  // namespace tessarin::cli
