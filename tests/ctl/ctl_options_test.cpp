// tessarinctl-sim's bus file, tessarinctl's --log, and each verb's --help.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "ctl_cases.h"
#include "ctl_run.h"
#include "device/target_identity.h"

namespace tessarin::ctltest {
namespace {

// Separate runs share one bus through its file: what one writes, the next reads.
TEST(CtlBusFile, RunsShareTheKeyboardsState) {
    // The folder keeps one bus.json for its whole life, and each Run starts a new process on it,
    // so the file is the only thing the three runs have in common.
    const BusFolder folder(Buses().at("one"));
    EXPECT_EQ(folder.Run({"write", "--model", "ZL-B1", "--host", "Linux"}).status, 0);
    const CtlRun read = folder.Run({"read"});
    EXPECT_EQ(read.out, "hid#kbd-a  ZL-B1 Linux (0x23)\n");
    // The keyboard already holds 0x23 from the first run, so this one asks for the setting it has;
    // with --force it is written all the same, which takes the count below from 1 to 2.
    EXPECT_EQ(folder.Run({"write", "--model", "ZL-B1", "--host", "Linux", "--force"}).status, 0);
    // Bus() returns a temporary, so the element is copied here; a reference into it would dangle
    // after this line.
    const Json kb = folder.Bus()["interfaces"][0]["keyboard"];
    EXPECT_EQ(kb["config"], "0x23");
    EXPECT_EQ(kb["writes"], 2);
}

TEST(CtlBusFile, ABadBusIsAUsageError) {
    // The vendor is given as a string where a number is expected. The error must name the exact
    // field, index included, so that one bad entry can be found in a long bus file.
    const BusFolder folder(Json{{"interfaces", {{{"path", "hid#kbd-a"}, {"vendorId", "fff0"}}}}});
    const CtlRun run = folder.Run({"list"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Searches(run.err, "interfaces\\[0\\]\\.vendorId: not a number")) << run.err;
}

// The simulated tool's own option comes first and only once; the rest is tessarinctl's.
TEST(CtlBusFile, TheBusIsNamedOnce) {
    const BusFolder folder(Buses().at("one"));
    // Run already puts --bus and the file before these arguments, so this is the second one and
    // still stands ahead of the verb.
    const CtlRun twice = folder.Run({"--bus=" + folder.BusFile().string(), "list"});
    EXPECT_EQ(twice.status, 2);
    EXPECT_TRUE(Searches(twice.err, "^tessarinctl-sim: --bus is given twice; usage: ")) << twice.err;
    // After the verb the option is no longer the simulator's: it reaches tessarinctl, which
    // doesn't know it, hence the other program name in the message.
    const CtlRun later = folder.Run({"list", "--bus", folder.BusFile().string()});
    EXPECT_EQ(later.status, 2);
    EXPECT_TRUE(Searches(later.err, "^tessarinctl: unknown option --bus")) << later.err;
}

// --log appends the lines of lstResults: the search, the capabilities, the transfers.
TEST(CtlLog, AppendsTheDiagnosticLog) {
    const BusFolder folder(Buses().at("decoys"));
    const std::string log = folder.File("tessarinctl.log").string();
    ASSERT_EQ(folder.Run({"read", "--log", log}).status, 0);
    const std::vector<std::string> first = Lines(ReadFile(log));
    // Stops the test here if the log is too short, since first[0] to first[2] are read without a
    // check below.
    ASSERT_GT(first.size(), 3u);
    // The pattern must cover the whole line. The optional quotes allow for a path that is logged
    // either bare or quoted.
    EXPECT_TRUE(Matches(first[0],
                        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z tessarinctl 1\\.0\\.0 pid "
                        "[0-9]+ started: tessarinctl read --log '?.*tessarinctl\\.log'?"))
        << first[0];
    EXPECT_EQ(first[1], "") << "the diagnostic log begins with the first entry's empty line";
    EXPECT_EQ(first[2], "GetHidGuid");
    EXPECT_TRUE(Matches(first.back(), ".*Z tessarinctl pid [0-9]+ exited with status 0")) << first.back();
    // Compares whole lines, so the leading spaces in the entries below are part of what is
    // checked.
    const auto has = [&](const std::string& line) {
        return std::find(first.begin(), first.end(), line) != first.end();
    };
    EXPECT_TRUE(has("    hid#same-product"));
    EXPECT_TRUE(has("  My device detected"));
    EXPECT_TRUE(has("  Feature Report Byte Length: 65"));
    EXPECT_TRUE(has(" Feature Report Data:"));
    EXPECT_TRUE(has("CloseHandle (HIDHandle)"));

    ASSERT_EQ(folder.Run({"list", "--log=" + log}).status, 0);
    const std::vector<std::string> both = Lines(ReadFile(log));
    // Must come before std::equal, which reads first.size() elements from both and would run past
    // the end of a shorter log.
    ASSERT_GT(both.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin())) << "a second run appends";
}

TEST(CtlLog, AnUnwritableLogIsAUsageError) {
    const BusFolder folder(Buses().at("one"));
    const CtlRun run = folder.Run({"read", "--log", folder.File("no-such-dir/x.log").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Searches(run.err, "^tessarinctl: cannot open the log file .*x\\.log: ")) << run.err;
    // The default of -1 makes a missing count fail instead of passing for zero writes.
    EXPECT_EQ(folder.Bus()["interfaces"][0]["keyboard"].value("writes", -1), 0);
}

// Every verb of the option table, a new one included: its help ends with its statuses, the
// interrupting signals' among them.
TEST(CtlHelp, EachVerbEndsWithTheStatusesItCanGive) {
    const BusFolder folder(Buses().at("none"));
    // The last three statuses follow the shell's 128 + signal number: 129 for SIGHUP (1), 130 for
    // SIGINT (2) and 143 for SIGTERM (15).
    const std::map<std::string, std::vector<int>> expected = {{"list", {0, 1, 2, 3, 4, 129, 130, 143}},
                                                              {"read", {0, 1, 2, 3, 4, 5, 129, 130, 143}},
                                                              {"write", {0, 1, 2, 3, 4, 5, 129, 130, 143}},
                                                              {"scan", {0, 1, 2, 129, 130, 143}},
                                                              {"watch", {0, 1, 2, 3, 129, 130, 143}}};
    // The verbs as the program's help lists them, one a line after "verbs:".
    const std::string all = folder.Run({"--help"}).out;
    std::vector<std::string> verbs;
    // The 8 is the length of "\nverbs:\n", so reading starts at the first verb's line.
    std::istringstream lines(all.substr(all.find("\nverbs:\n") + 8));
    // The list ends at the first line not indented by two spaces. A verb runs from column 2 to the
    // next space: in "  list  ..." that space is at 6, giving 4 characters.
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
        verbs.push_back(line.substr(2, line.find(' ', 2) - 2));
    // Catches a verb that the help has dropped; the lookup in the loop catches one that the table
    // lacks.
    EXPECT_EQ(verbs.size(), expected.size()) << all;
    for (const std::string& verb : verbs) {
        // An assertion, because expected.at would throw for an unknown verb.
        ASSERT_EQ(expected.count(verb), 1u) << "the statuses of verb " << verb << " belong in this table";
        const std::vector<int>& statuses = expected.at(verb);
        const CtlRun help = folder.Run({verb, "-h"});
        EXPECT_EQ(help.status, 0) << verb;
        const auto at = help.out.rfind("\nexit status: ");
        ASSERT_NE(at, std::string::npos) << help.out;
        std::string tail = help.out.substr(at);
        // The help may wrap its lines: ",\n129 " becomes ", 129 ", which the pattern below can
        // match.
        std::replace(tail.begin(), tail.end(), '\n', ' ');
        std::vector<int> listed;
        // A number counts only after ": " or ", " and before a space, which keeps other digits in
        // the descriptions out. The order is kept, so the table must list the statuses as the help
        // does.
        for (const std::string& number : FirstGroups(tail, "(?:: |, )([0-9]+) ")) listed.push_back(std::stoi(number));
        EXPECT_EQ(listed, statuses) << verb << ":" << tail;
    }
}

TEST(CtlHelp, HelpAndVersion) {
    const BusFolder folder(Buses().at("none"));
    const CtlRun help = folder.Run({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this line.
    EXPECT_EQ(help.out.rfind("usage: tessarinctl VERB [OPTIONS]\n", 0), 0u) << help.out;
    for (const char* word : {"list", "read", "write", "scan", "--json", "--log FILE", "--no-verify", "ZL-B4"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    const CtlRun verb = folder.Run({"write", "--help"});
    EXPECT_EQ(verb.status, 0);
    EXPECT_EQ(verb.out.rfind("usage: tessarinctl write --model MODEL --host HOST", 0), 0u) << verb.out;
    const CtlRun version = folder.Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The short options must print exactly what the long ones do.
    EXPECT_EQ(folder.Run({"-V"}).out, version.out);
    EXPECT_EQ(folder.Run({"-h"}).out, help.out);
    EXPECT_EQ(version.out.rfind(
                  "tessarinctl 1.0.0\nlooks for the keyboard with vendor " + kVendor + " and product 0x4000", 0),
              0u)
        << version.out;
}

}  // namespace
}  // namespace tessarin::ctltest
