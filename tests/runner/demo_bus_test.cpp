// The demo's bus does what the demo promises: the search passes the ordinary interfaces over,
// finds the keyboard, and a Write then a Read round-trips the operator's choice.
#include <gtest/gtest.h>

#include <algorithm>

#include "demo_bus.h"
#include "runner_fixture.h"

namespace tessarin::test {
namespace {

Action Select(int kbType, int osPlatform) {
    Action action;
    action.kind = Action::Kind::Select;
    action.selections = {{OptionGroupName::OptionKBType, kbType}, {OptionGroupName::OptionOSPlatform, osPlatform}};
    return action;
}

Action Command(Action::Kind kind) {
    Action action;
    action.kind = kind;
    return action;
}

TEST(DemoBus, ReadShowsTheStoredChoiceAndWriteThenReadRoundTrips) {
    Scenario scenario;
    scenario.fileName = "demo";
    scenario.bus = DemoBus();
    scenario.actions = {Command(Action::Kind::Read), Select(5, 0), Command(Action::Kind::Write), Select(0, 1),
                        Command(Action::Kind::Read)};
    const RunResult result = RunOnSimBus(scenario);
    const Transcript& t = result.transcript;
    ASSERT_TRUE(t.bus);
    EXPECT_TRUE(t.messageBoxes.empty());
    // "ZL-B3" for "Linux", read back after the buttons were moved away.
    EXPECT_EQ(t.kbType, 5);
    EXPECT_EQ(t.osPlatform, 0);
    ASSERT_EQ(t.bus->keyboards.size(), 1u);
    EXPECT_EQ(t.bus->keyboards[0].config, 0x26);
    EXPECT_EQ(t.bus->keyboards[0].interface, 3);
    // One search: three interfaces passed over, the fourth found.
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "GetHidGuid"), 1);
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "CloseHandle"), 3);
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "  My device detected"), 1);
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "  Feature Report Byte Length: 65"), 1 + 5);
    EXPECT_EQ(t.bus->openHandles, 0);
    EXPECT_TRUE(t.bus->violations.empty());
}

TEST(DemoBus, FirstReadSelectsTheKeyboardsStoredChoice) {
    Scenario scenario;
    scenario.bus = DemoBus();
    scenario.actions = {Command(Action::Kind::Read)};
    const Transcript t = RunOnSimBus(scenario).transcript;
    EXPECT_TRUE(t.messageBoxes.empty());
    EXPECT_EQ(t.kbType, 2);      // "ZL-A3"
    EXPECT_EQ(t.osPlatform, 2);  // "Windows"
}

}  // namespace
}  // namespace tessarin::test
