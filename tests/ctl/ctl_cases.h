// The rows of tessarinctl's table of command lines and the buses they run on. The rows are
// spread over several files by topic, so that no one file's initialisers are slow to compile.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ctl_bus.h"

namespace tessarin::ctltest {

// The buses the rows name, by their names.
const std::map<std::string, Json>& Buses();

std::vector<std::string> Lines(const std::string& text);

struct KeyboardAfter {
    int interface = 0;
    std::string config{};
    int writes = 0;
};

// Every member has its default, so that a row names only what it checks.
struct CtlCase {
    std::string name{};  // the test's name: stable, so a failure can be rerun by it
    std::string bus{};   // a name of Buses()
    std::vector<std::string> args{};
    int status = 0;
    // Every line of standard output, exactly; with --json, checks of the parsed object instead.
    std::vector<std::string> out{};
    std::map<std::string, Json> json{};  // JSON pointer -> value
    std::string err{};                   // a pattern searched in standard error; empty: nothing printed
    std::vector<KeyboardAfter> after{};  // the bus file afterwards
};

void PrintTo(const CtlCase& c, std::ostream* os);

// Patterns of standard error that several rows share.
extern const std::string kNoKeyboard;
extern const std::string kSeveral;
extern const std::string kUsageEnd;

std::vector<CtlCase> KeyboardCases();     // each verb on one, two or no keyboards, found or locked
std::vector<CtlCase> FaultCases();        // keyboards that fail, answer oddly or go away
std::vector<CtlCase> CommandLineCases();  // bad command lines, and what reaches the terminal of them
std::vector<CtlCase> LocatedCases();      // serial numbers, ports, and the version for a script

}  // namespace tessarin::ctltest
