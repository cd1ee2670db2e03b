// tessarinctl's word for a transfer whose send failed: refused, or perhaps arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "ctl_cases.h"
#include "ctl_run.h"
#include "device/target_identity.h"

namespace tessarin::ctltest {
namespace {

// A failed send says "could not be sent" only for an error that proves nothing left (a
// refused call: the handle, the parameters, the access); every other error, one that no list
// names included, may have reached the keyboard, and a write's `changed` is then not known.
TEST(CtlSendFailure, OnlyARefusalSaysNothingWasSent) {
    struct Case {
        api::DWORD error;
        bool refused;
    };
    const Case cases[] = {{1, true},     {5, true},     {6, true},      {50, true},  {87, true},
                          {998, true},   {1314, true},  {1784, true},   {31, false}, {121, false},
                          {1167, false}, {1117, false}, {0x2000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("error " + std::to_string(c.error));
        Json bus = Bus({Keyboard("hid#kbd-a")});
        bus["interfaces"][0]["keyboard"]["failsWrite"] = c.error;
        const BusFolder folder(bus);
        const CtlRun run = folder.Run({"write", "--model", "ZL-A1", "--host", "Linux", "--json"});
        EXPECT_EQ(run.status, 1);
        const Json k = ParsedOrDiscarded(run.out).at(Json::json_pointer("/keyboards/0"));
        const std::string error = k.value("error", "");
        if (c.refused) {
            EXPECT_EQ(error.rfind("the write request could not be sent: ", 0), 0u) << error;
            EXPECT_EQ(k["changed"], false);
            EXPECT_EQ(k["config"], "0x45") << "nothing left, so the keyboard holds what was read";
        } else {
            EXPECT_EQ(
                error.rfind("the write may have reached the keyboard; run `tessarinctl read` (the send failed: ", 0),
                0u)
                << error;
            EXPECT_EQ(k["changed"], nullptr);
            EXPECT_EQ(k["config"], nullptr);
        }
        EXPECT_EQ(k["before"]["config"], "0x45");
        EXPECT_EQ(k["verified"], false);
        EXPECT_EQ(folder.Bus()["interfaces"][0]["keyboard"].value("writes", -1), 0);
    }
    // The read request's send follows the same rule.
    for (const Case& c : {Case{87, true}, Case{31, false}}) {
        SCOPED_TRACE("read request, error " + std::to_string(c.error));
        const BusFolder folder(Bus({Failing(Keyboard("hid#kbd-a"), "HidD_SetFeature", static_cast<int>(c.error))}));
        const CtlRun run = folder.Run({"read"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.refused ? "hid#kbd-a  error: the read request could not be sent: The parameter is "
                                       "incorrect.; replug the keyboard and retry\n"
                                     : "hid#kbd-a  error: the read request may have reached the keyboard, but its send "
                                       "failed: A device attached to the system is not functioning.; replug the "
                                       "keyboard and retry\n");
    }
}

}  // namespace
}  // namespace tessarin::ctltest
