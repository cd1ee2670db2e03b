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
    explicit BusFolder(const Json& bus) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& ch : name)
            if (ch == '/') ch = '_';
        // The process ID too: another build's run of the same test may be going on beside this one.
        dir_ = std::filesystem::path(::testing::TempDir()) / ("tessarinctl." + name + "." + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::ofstream(BusFile()) << bus.dump(2);
    }
    ~BusFolder() { std::filesystem::remove_all(dir_); }

    std::filesystem::path BusFile() const { return dir_ / "bus.json"; }
    std::filesystem::path File(const std::string& name) const { return dir_ / name; }
    Json Bus() const { return Json::parse(ReadFile(BusFile())); }

    // `stdoutTo` replaces the file that catches standard output (a device that refuses writes);
    // `tag` names the files of its output, for runs made at the same time.
    // `prefix` goes before the program, as a shell reads it ("trap '' XFSZ; prlimit ...").
    CtlRun Run(const std::vector<std::string>& args, const std::string& stdoutTo = "", const std::string& tag = "",
               const std::string& prefix = "") const {
        std::string command = prefix + Quoted(TESSARINCTL_SIM) + " --bus " + Quoted(BusFile().string());
        for (const std::string& arg : args) command += " " + Quoted(arg);
        command += " >" + Quoted(stdoutTo.empty() ? File("out" + tag).string() : stdoutTo) + " 2>" +
                   Quoted(File("err" + tag).string());
        const int raw = std::system(command.c_str());
        CtlRun run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadFile(File("out" + tag));
        run.err = ReadFile(File("err" + tag));
        return run;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace tessarin::ctltest
