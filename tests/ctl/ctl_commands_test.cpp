// tessarinctl's command lines against small simulated buses: what it prints for a person,
// the JSON for a script, the exit status, and what reached each keyboard.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ctl_cases.h"
#include "ctl_run.h"
#include "device/target_identity.h"

namespace tessarin::ctltest {
namespace {

class CtlCommand : public ::testing::TestWithParam<CtlCase> {};

TEST_P(CtlCommand, PrintsAndExitsAsExpected) {
    const CtlCase& c = GetParam();
    const BusFolder folder(Buses().at(c.bus));
    const CtlRun run = folder.Run(c.args);

    EXPECT_EQ(run.status, c.status) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    if (c.err.empty())
        EXPECT_EQ(run.err, "");
    else
        EXPECT_TRUE(Searches(run.err, c.err)) << "stderr:\n" << run.err;

    const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
    if (!json) {
        EXPECT_EQ(Lines(run.out), c.out);
    } else {
        const Json printed = ParsedOrDiscarded(run.out);
        ASSERT_FALSE(printed.is_discarded()) << "not JSON:\n" << run.out;
        for (const auto& [pointer, expected] : c.json) {
            const Json::json_pointer at(pointer);
            ASSERT_TRUE(printed.contains(at)) << pointer << " missing in\n" << run.out;
            EXPECT_EQ(printed.at(at), expected) << pointer;
        }
        EXPECT_EQ(printed.value("schemaVersion", 0), 1) << "every object names its schema";
        const Json::json_pointer first("/keyboards/0");
        if (printed.contains(first)) {
            // "changed", "before" and "verified" belong to write alone; each keyboard has its status.
            const bool write = std::find(c.args.begin(), c.args.end(), "write") != c.args.end();
            for (const char* key : {"changed", "before", "verified"})
                EXPECT_EQ(printed.at(first).contains(key), write) << key;
            EXPECT_TRUE(printed.at(first).contains("status"));
        }
    }

    const Json bus = folder.Bus();
    for (const KeyboardAfter& k : c.after) {
        const Json& kb = bus["interfaces"][static_cast<std::size_t>(k.interface)]["keyboard"];
        EXPECT_EQ(kb.value("config", ""), k.config) << "keyboard at interface " << k.interface;
        EXPECT_EQ(kb.value("writes", -1), k.writes) << "keyboard at interface " << k.interface;
    }
}

std::vector<CtlCase> AllCases() {
    std::vector<CtlCase> cases = KeyboardCases();
    for (auto part : {FaultCases, CommandLineCases, LocatedCases}) {
        std::vector<CtlCase> more = part();
        cases.insert(cases.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CtlCommand, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<CtlCase>& param) { return param.param.name; });

}  // namespace
}  // namespace tessarin::ctltest
