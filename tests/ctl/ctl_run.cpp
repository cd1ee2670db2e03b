// The out-of-line half of ctl_run.h: what every test file would otherwise instantiate again.
#include "ctl_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tessarin::ctltest {

BusFolder::BusFolder(const Json& bus) {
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

BusFolder::~BusFolder() { std::filesystem::remove_all(dir_); }

Json BusFolder::Bus() const { return Json::parse(ReadFile(BusFile())); }

CtlRun BusFolder::Run(const std::vector<std::string>& args, const std::string& stdoutTo, const std::string& tag,
                      const std::string& prefix) const {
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

Json ParsedOrDiscarded(const std::string& text) { return Json::parse(text, nullptr, false); }

}  // namespace tessarin::ctltest
