// tessarinctl's output that cannot be written: a full device, a log past its size limit, a
// reader that goes away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ctl_cases.h"
#include "ctl_run.h"

namespace tessarin::ctltest {
namespace {

// Output that could not be written is a failure with its reason, or the verb's worse status.
struct LostOutputCase {
    std::string name;
    std::string bus;
    std::vector<std::string> args;
    bool stdoutLost;  // standard output goes to a full device
    int status;
    std::string err;  // a pattern searched in standard error
};

const std::string kOutputLost = "tessarinctl: the output could not be written: No space left on device\n$";

TEST(CtlLostOutput, EndsInAStatusAndSaysWhy) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "this system has no full device";
    const LostOutputCase cases[] = {
        {"list_json", "one", {"list", "--json"}, true, 1, "^" + kOutputLost},
        {"scan", "one", {"scan"}, true, 1, "^" + kOutputLost},
        {"help", "one", {"--help"}, true, 1, "^" + kOutputLost},
        {"no_keyboard_json", "none", {"list", "--json"}, true, 3, "attached\n" + kOutputLost},
        // A device is no log: refused before any keyboard is touched.
        {"log_device",
         "one",
         {"write", "--model", "ZL-A1", "--host", "Linux", "--log", "/dev/full"},
         false,
         2,
         "^tessarinctl: cannot open the log file /dev/full: is not a regular file\n$"},
    };
    for (const LostOutputCase& c : cases) {
        const BusFolder folder(Buses().at(c.bus));
        const CtlRun run = folder.Run(c.args, c.stdoutLost ? "/dev/full" : "");
        EXPECT_EQ(run.status, c.status) << c.name << "\nstderr:\n" << run.err;
        EXPECT_TRUE(Searches(run.err, c.err)) << c.name << "\nstderr:\n" << run.err;
        if (!c.stdoutLost && c.status == 1) {
            EXPECT_NE(run.out, "") << c.name << ": the lines still come";
        }
        if (c.status == 2) {
            EXPECT_EQ(folder.Bus()["interfaces"][0]["keyboard"].value("writes", -1), 0) << c.name;
        }
    }
}

// A log that fills up mid-run (a file size limit stands in for a full disk): the run goes on,
// says why the log is short, and ends with at least status 1.
TEST(CtlLostOutput, ALogThatCannotBeWrittenEndsInAStatus) {
    constexpr int kLimit = 1 << 16;
    const struct {
        std::string name;
        std::string bus;
        std::vector<std::string> args;
        int status;
        std::string lastLine;
    } cases[] = {
        {"read", "one", {"read"}, 1, "hid#kbd-a  ZL-B2 DOS (0x45)"},
        {"several", "two", {"read"}, 5, ""},
        {"write",
         "one",
         {"write", "--model", "ZL-A1", "--host", "Linux"},
         1,
         "hid#kbd-a  ZL-A1 Linux (0x20)  written and verified (was ZL-B2 DOS (0x45))"},
    };
    for (const auto& c : cases) {
        const BusFolder folder(Buses().at(c.bus));
        const std::string log = folder.File("full.log").string();
        std::ofstream(log, std::ios::binary) << std::string(kLimit, '#');
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--log", log});
        const CtlRun run = folder.Run(args, "", "", "trap '' XFSZ; prlimit --fsize=" + std::to_string(kLimit) + " -- ");
        EXPECT_EQ(run.status, c.status) << c.name << "\nstderr:\n" << run.err;
        EXPECT_TRUE(Searches(run.err,
                             "tessarinctl: the log could not be written to .*full\\.log: "
                             "cannot be written: File too large\n$"))
            << c.name << "\nstderr:\n"
            << run.err;
        if (!c.lastLine.empty()) {
            EXPECT_EQ(Lines(run.out), std::vector<std::string>{c.lastLine}) << c.name;
        }
        EXPECT_EQ(std::filesystem::file_size(log), static_cast<std::uintmax_t>(kLimit)) << c.name;
    }
}

// A reader that goes away after the first line (`| head -n 1`): the run is not ended by the
// closed pipe; every keyboard started is done, in the log and in the record, and the status
// says the output was lost. Lines longer than a pipe holds make a write after head's exit
// certain.
TEST(CtlLostOutput, AReaderThatGoesAwayLosesNoKeyboard) {
    constexpr int kKeyboards = 8;
    Json bus = Bus({});
    for (int k = 0; k < kKeyboards; ++k)
        bus["interfaces"].push_back(Keyboard("hid#kbd-" + std::string(30000, 'x') + std::to_string(k)));
    const std::vector<std::string> args[] = {
        {"write", "--all", "--model", "ZL-A1", "--host", "Linux"},
        {"watch", "--model", "ZL-A1", "--host", "Linux", "--record", "bench.csv"},
    };
    for (const auto& verb : args) {
        const BusFolder folder(bus);
        std::string command =
            "cd " + Quoted(folder.File("").string()) + " && { " + Quoted(TESSARINCTL_SIM) + " --bus bus.json";
        for (const std::string& arg : verb) command += " " + Quoted(arg);
        command += " --log run.log 2>err; echo $? >status; } | head -n 1 >out";
        ASSERT_EQ(std::system(command.c_str()), 0) << verb[0];
        EXPECT_EQ(ReadFile(folder.File("status")), "1\n") << verb[0];
        EXPECT_TRUE(
            Searches(ReadFile(folder.File("err")), "tessarinctl: the output could not be written: Broken pipe\n$"))
            << verb[0] << ": " << ReadFile(folder.File("err"));
        const std::string first = ReadFile(folder.File("out"));
        // (std::regex would recurse once per character of these paths.)
        EXPECT_EQ(first.find(verb[0] == "watch" ? "OK    1  hid#kbd-xxx" : "hid#kbd-xxx"), 0u) << verb[0];
        EXPECT_NE(first.find("  ZL-A1 Linux (0x20)  written and verified"), std::string::npos) << verb[0];
        EXPECT_EQ(first.find('\n'), first.size() - 1) << verb[0] << ": one whole line";
        const Json after = folder.Bus();  // a range over a temporary's member would dangle
        for (const Json& interface : after["interfaces"]) {
            EXPECT_EQ(interface["keyboard"]["config"], "0x20") << verb[0];
            EXPECT_EQ(interface["keyboard"]["writes"], 1) << verb[0];
        }
        const std::string log = ReadFile(folder.File("run.log"));
        EXPECT_EQ(log.substr(log.rfind(" exited with")), " exited with status 1\n") << verb[0];
        if (verb[0] == "watch") {
            EXPECT_EQ(Lines(ReadFile(folder.File("bench.csv"))).size(), 1u + kKeyboards) << "a header and each row";
        }
    }
}

}  // namespace
}  // namespace tessarin::ctltest
