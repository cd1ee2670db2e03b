// Runs tessarinctl-sim on a bus file in a folder of the test's own and reads back what it
// printed, its status and the bus it left.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl_bus.h"

namespace tessarin::ctltest {

struct CtlRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class BusFolder {
public:
    explicit BusFolder(const Json& bus);
    ~BusFolder();
    BusFolder(const BusFolder&) = delete;
    BusFolder& operator=(const BusFolder&) = delete;

    std::filesystem::path BusFile() const { return dir_ / "bus.json"; }
    std::filesystem::path File(const std::string& name) const { return dir_ / name; }
    Json Bus() const;

    // `stdoutTo` replaces the file that catches standard output (a device that refuses writes);
    // `tag` names the files of its output, for runs made at the same time.
    // `prefix` goes before the program, as a shell reads it ("trap '' XFSZ; prlimit ...").
    CtlRun Run(const std::vector<std::string>& args, const std::string& stdoutTo = "", const std::string& tag = "",
               const std::string& prefix = "") const;

private:
    std::filesystem::path dir_;
};

// Compiled once (ctl_run.cpp, ctl_patterns.cpp): the JSON reader and std::regex cost each file that
// instantiates them several seconds of compile time.
Json ParsedOrDiscarded(const std::string& text);  // a discarded value for text that is no JSON
bool Searches(const std::string& text, const std::string& pattern);
bool Matches(const std::string& text, const std::string& pattern);
// `text` with each match of `pattern` replaced by `with`.
std::string Replaced(const std::string& text, const std::string& pattern, const std::string& with);
// The first group of each match of `pattern` in `text`, in order.
std::vector<std::string> FirstGroups(const std::string& text, const std::string& pattern);

}  // namespace tessarin::ctltest
