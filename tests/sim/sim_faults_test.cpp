// The last-error rules of the simulated platform and the faults a scenario injects: on the
// whole bus, on one interface, at one enumeration index.
#include <gmock/gmock.h>

#include <cstring>
#include <functional>

#include "sim_fixture.h"

namespace tessarin::sim::testing {
namespace {

using FaultTest = SimBusTest;

// What the calls of one test case need, made fresh on the current bus: a set with its last
// member enumerated, an open handle on the keyboard, and preparsed data of that handle.
struct Ready {
    // Nothing here is released on destruction: the set, the handle and the preparsed data stay
    // held unless a call under test gives them up, which is why each case starts a new bus first.
    api::HDEVINFO set = nullptr;
    api::SP_DEVICE_INTERFACE_DATA member{};
    api::HANDLE keyboard = nullptr;
    api::PHIDP_PREPARSED_DATA preparsed = nullptr;
};

// No result is checked, because under a bus-wide fault one of these calls fails too. With a fault
// on CreateFileA, for example, keyboard becomes the invalid handle and preparsed stays null, yet
// the CreateFileA entry reads neither.
Ready MakeReady() {
    Ready r;
    r.set = SimBusTest::NewSet();
    r.member.cbSize = sizeof r.member;
    // Index 2 is the keyboard's place in ThreeInterfaces, so the bus must hold a plan with that
    // order.
    api::SetupDiEnumDeviceInterfaces(r.set, nullptr, &kHidGuid, 2, &r.member);
    r.keyboard = SimBusTest::Open(SimBusTest::kKeyboard);
    api::HidD_GetPreparsedData(r.keyboard, &r.preparsed);
    return r;
}

struct PlatformCall {
    // Serves as a key as well as a label: the tests put it in the fault table and in
    // keepLastErrorOnSuccess, and compare it with the recorded call name, so it must match the
    // platform function's name exactly.
    const char* function;
    std::function<bool(Ready&)> call;  // true when the call reports success
};

// The entries must stand in the order of PlatformFunctionNames, since the coverage test compares
// the two lists element by element. Each entry may make just one recorded platform call, because
// the fault test expects the call log to grow by exactly one.
std::vector<PlatformCall> EveryCall() {
    return {
        {"HidD_GetHidGuid",
         [](Ready&) {
             // The function returns nothing, so success is judged by the output: the GUID starts
             // zeroed and its first field matches only if the call filled it in.
             api::GUID guid{};
             api::HidD_GetHidGuid(&guid);
             return guid.Data1 == kHidGuid.Data1;
         }},
        {"SetupDiGetClassDevsA", [](Ready&) { return SimBusTest::NewSet() != api::InvalidHandleValue(); }},
        {"SetupDiEnumDeviceInterfaces",
         [](Ready& r) {
             api::SP_DEVICE_INTERFACE_DATA data;
             return SimBusTest::Enumerate(r.set, 0, data) != 0;
         }},
        {"SetupDiGetDeviceInterfaceDetailA",
         [](Ready& r) {
             std::vector<std::uint8_t> buffer(200, 0);
             // cbSize takes the size of the fixed structure, not the 200 bytes of the buffer. It
             // is copied in bytewise because the buffer is a plain byte vector.
             const api::DWORD cbSize = sizeof(api::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
             std::memcpy(buffer.data(), &cbSize, sizeof cbSize);
             return api::SetupDiGetDeviceInterfaceDetailA(
                        r.set, &r.member, reinterpret_cast<api::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data()), 200,
                        nullptr, nullptr) != 0;
         }},
        {"SetupDiDestroyDeviceInfoList", [](Ready& r) { return api::SetupDiDestroyDeviceInfoList(r.set) != 0; }},
        {"CreateFileA", [](Ready&) { return SimBusTest::Open(SimBusTest::kMouse) != api::InvalidHandleValue(); }},
        {"CloseHandle", [](Ready& r) { return api::CloseHandle(r.keyboard) != 0; }},
        {"HidD_GetAttributes",
         [](Ready& r) {
             api::HIDD_ATTRIBUTES a{sizeof(api::HIDD_ATTRIBUTES), 0, 0, 0};
             return api::HidD_GetAttributes(r.keyboard, &a) != 0;
         }},
        {"HidD_GetPreparsedData",
         [](Ready& r) {
             // A second, separate block is requested here, so the one in Ready remains held.
             api::PHIDP_PREPARSED_DATA data = nullptr;
             return api::HidD_GetPreparsedData(r.keyboard, &data) != 0;
         }},
        {"HidP_GetCaps",
         [](Ready& r) {
             api::HIDP_CAPS caps{};
             // This call returns a status code instead of a BOOL, so a test against zero would not
             // do.
             return api::HidP_GetCaps(r.preparsed, &caps) == api::kHidpStatusSuccess;
         }},
        {"HidD_FreePreparsedData", [](Ready& r) { return api::HidD_FreePreparsedData(r.preparsed) != 0; }},
        {"HidD_SetFeature",
         [](Ready& r) {
             std::vector<std::uint8_t> report(65, 0);
             return api::HidD_SetFeature(r.keyboard, report.data(), 65) != 0;
         }},
        {"HidD_GetFeature",
         [](Ready& r) {
             std::vector<std::uint8_t> report(65, 0);
             return api::HidD_GetFeature(r.keyboard, report.data(), 65) != 0;
         }},
        {"FormatMessageA",
         [](Ready&) {
             char text[128];
             // The return value is the number of characters written, so zero means failure.
             return api::FormatMessageA(api::kFormatMessageFromSystem | api::kFormatMessageIgnoreInserts, nullptr, 0, 0,
                                        text, 128, nullptr) != 0;
         }},
    };
}

TEST_F(FaultTest, EveryPlatformFunctionIsNamedAndCovered) {
    std::vector<std::string> names(PlatformFunctionNames().begin(), PlatformFunctionNames().end());
    std::vector<std::string> covered;
    for (const PlatformCall& c : EveryCall()) covered.push_back(c.function);
    // GetLastError has no table entry because it cannot be made to fail and leaves no call record,
    // so its name is added by hand as the last one.
    covered.push_back("GetLastError");
    EXPECT_EQ(names, covered);
}

TEST_F(FaultTest, ASuccessSetsTheLastErrorTo0ExceptWhereWindowsOrTheScenarioKeepsIt) {
    for (const PlatformCall& c : EveryCall()) {
        const std::string name = c.function;
        // These two leave the last error alone on success even when the scenario does not name
        // them.
        const bool windowsKeeps = name == "HidD_GetHidGuid" || name == "FormatMessageA";
        for (bool scenarioKeeps : {false, true}) {
            SCOPED_TRACE(name + (scenarioKeeps ? " named in keepLastErrorOnSuccess" : ""));
            BusSpec plan = ThreeInterfaces();
            if (scenarioKeeps) plan.keepLastErrorOnSuccess = {name};
            // Every combination gets a new bus, since entries such as CloseHandle use up the
            // objects they are given.
            Start(plan);
            Ready ready = MakeReady();
            // Must come after MakeReady, whose own successful calls would set the last error back
            // to 0. From the 2 left here, an ordinary success gives 0 and a keeping one still
            // shows 2.
            LeaveError2();
            ASSERT_TRUE(c.call(ready));
            EXPECT_EQ(api::GetLastError(), windowsKeeps || scenarioKeeps ? 2u : 0u);
            ASSERT_FALSE(bus_.Calls().empty());
            // Reading the last error is not recorded, so the newest record is still the call under
            // test.
            EXPECT_EQ(bus_.Calls().back().function, name);
            EXPECT_TRUE(bus_.Calls().back().ok);
        }
    }
}

TEST_F(FaultTest, AFaultOnTheBusFailsTheNamedCallWithItsCodeAndNothingElse) {
    for (const PlatformCall& c : EveryCall()) {
        SCOPED_TRACE(c.function);
        BusSpec plan = ThreeInterfaces();
        // The first value is the error code to report; the second is an enumeration index, and
        // leaving it empty applies the fault at every index.
        plan.fail = {{c.function, Fault{31, std::nullopt}}};
        Start(plan);
        // Every call of the table needs only objects that other functions make.
        Ready ready = MakeReady();
        // Read after MakeReady, whose calls are logged too, so that the difference covers the
        // table entry alone.
        const std::size_t before = bus_.Calls().size();
        EXPECT_FALSE(c.call(ready));
        EXPECT_EQ(api::GetLastError(), 31u);
        ASSERT_EQ(bus_.Calls().size(), before + 1);
        EXPECT_FALSE(bus_.Calls().back().ok);
        EXPECT_TRUE(Violations().empty());
    }
}

TEST_F(FaultTest, AFaultOnAnInterfaceFailsOnlyTheCallsThatReachIt) {
    BusSpec plan = ThreeInterfaces();
    plan.interfaces[1].fail = {{"SetupDiGetDeviceInterfaceDetailA", Fault{13, std::nullopt}},
                               {"CreateFileA", Fault{5, std::nullopt}}};
    plan.interfaces[0].fail = {{"HidD_GetAttributes", Fault{31, std::nullopt}}};
    // HidP_GetCaps receives preparsed data and no handle, so this fault has to be found through
    // the interface the data came from.
    plan.interfaces[2].fail = {{"HidP_GetCaps", Fault{13, std::nullopt}}, {"HidD_SetFeature", Fault{31, std::nullopt}}};
    Start(plan);

    api::HDEVINFO set = NewSet();
    for (api::DWORD i = 0; i < 3; ++i) {
        api::SP_DEVICE_INTERFACE_DATA data;
        ASSERT_TRUE(Enumerate(set, i, data));
        api::DWORD required = 0;
        api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        // A size query with no buffer normally fails with 122 and fills in the required size. At
        // index 1 the injected 13 takes its place and required keeps its initial 0.
        EXPECT_EQ(api::GetLastError(), i == 1 ? 13u : 122u) << i;
        EXPECT_EQ(required == 0, i == 1) << "a failed query reports no size";
    }
    api::SetupDiDestroyDeviceInfoList(set);

    EXPECT_EQ(Open(kPad), api::InvalidHandleValue());
    EXPECT_EQ(api::GetLastError(), 5u);
    api::HANDLE mouse = Open(kMouse);
    api::HANDLE keyboard = Open(kKeyboard);
    api::HIDD_ATTRIBUTES attributes{sizeof(api::HIDD_ATTRIBUTES), 0, 0, 0};
    EXPECT_FALSE(api::HidD_GetAttributes(mouse, &attributes));
    EXPECT_EQ(api::GetLastError(), 31u);
    EXPECT_TRUE(api::HidD_GetAttributes(keyboard, &attributes));

    api::PHIDP_PREPARSED_DATA data = nullptr;
    ASSERT_TRUE(api::HidD_GetPreparsedData(keyboard, &data));
    api::HIDP_CAPS caps{};
    // The failure shows in two places: the returned status is 0xC0110001, while the injected 13
    // goes to the last error. The cast lets the status be compared with an unsigned literal.
    EXPECT_EQ(static_cast<std::uint32_t>(api::HidP_GetCaps(data, &caps)), 0xC0110001u);
    EXPECT_EQ(api::GetLastError(), 13u);
    EXPECT_TRUE(api::HidD_FreePreparsedData(data));

    std::vector<std::uint8_t> report(65, 0);
    report[1] = 0xA1;
    report[3] = 0x11;
    EXPECT_FALSE(api::HidD_SetFeature(keyboard, report.data(), 65));
    EXPECT_EQ(api::GetLastError(), 31u);
    // 0x68 is the default config that Keyboard gives its interface, so seeing it here means the
    // stored value did not change.
    EXPECT_EQ(bus_.Keyboards()[0].config, 0x68) << "a failed write stores nothing";
    // The fault names only HidD_SetFeature, so reading through the same handle still works.
    EXPECT_TRUE(api::HidD_GetFeature(keyboard, report.data(), 65));

    api::CloseHandle(mouse);
    api::CloseHandle(keyboard);
    EXPECT_TRUE(Violations().empty());
}

TEST_F(FaultTest, AnEnumerationFaultAtAnIndexFailsThatMemberIndexOnly) {
    // A fault on an interface fires only where that interface is enumerated and the index, if
    // given, agrees. Interface 2 sits at index 2, so a fault limited to index 0 meets neither
    // condition together and all three members succeed.
    struct Case {
        const char* name;
        bool onBus;  // else on interface 2
        std::optional<std::uint32_t> at;
        std::vector<bool> succeeds;  // member indices 0 to 2
    };
    const Case cases[] = {
        {"bus, at 1", true, 1, {true, false, true}},
        {"bus, every index", true, std::nullopt, {false, false, false}},
        {"interface 2", false, std::nullopt, {true, true, false}},
        {"interface 2, at its own index", false, 2, {true, true, false}},
        {"interface 2, at another index", false, 0, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusSpec plan = ThreeInterfaces();
        // Bound by reference so that the fault lands in the plan itself, which is loaded two lines
        // further on.
        auto& table = c.onBus ? plan.fail : plan.interfaces[2].fail;
        table["SetupDiEnumDeviceInterfaces"] = Fault{31, c.at};
        Start(plan);
        api::HDEVINFO set = NewSet();
        for (api::DWORD i = 0; i < 3; ++i) {
            api::SP_DEVICE_INTERFACE_DATA data;
            EXPECT_EQ(Enumerate(set, i, data) != 0, c.succeeds[i]) << i;
            EXPECT_EQ(api::GetLastError(), c.succeeds[i] ? 0u : 31u) << i;
        }
        api::SetupDiDestroyDeviceInfoList(set);
    }
}

TEST_F(FaultTest, AnInterfacesEnumerationFaultFollowsItToItsPlaceInLaterSets) {
    BusSpec plan = ThreeInterfaces();
    plan.interfaces[2].fail["SetupDiEnumDeviceInterfaces"] = Fault{31, std::nullopt};
    Start(plan);
    // The set is made after the unplug, so the pad moves to index 0 and the keyboard, with its
    // fault, to index 1.
    bus_.Unplug(0);
    api::HDEVINFO set = NewSet();
    api::SP_DEVICE_INTERFACE_DATA data;
    EXPECT_TRUE(Enumerate(set, 0, data));
    EXPECT_FALSE(Enumerate(set, 1, data));
    EXPECT_EQ(api::GetLastError(), 31u);
    EXPECT_FALSE(Enumerate(set, 2, data));
    // Index 2 is now past the end and gives the ordinary end-of-list error 259, which tells it
    // apart from the injected 31 before it.
    EXPECT_EQ(api::GetLastError(), 259u);
    api::SetupDiDestroyDeviceInfoList(set);
}

TEST_F(FaultTest, AFailedCloseOrFreeOrDestroyStillReleasesSoNothingIsLeftHeld) {
    BusSpec plan = ThreeInterfaces();
    plan.fail = {{"CloseHandle", Fault{6, std::nullopt}},
                 {"HidD_FreePreparsedData", Fault{13, std::nullopt}},
                 {"SetupDiDestroyDeviceInfoList", Fault{6, std::nullopt}}};
    Start(plan);
    Ready ready = MakeReady();
    EXPECT_FALSE(api::HidD_FreePreparsedData(ready.preparsed));
    EXPECT_FALSE(api::CloseHandle(ready.keyboard));
    EXPECT_FALSE(api::SetupDiDestroyDeviceInfoList(ready.set));
    // MakeReady took one of each kind, so a count of 0 shows that the call released its object
    // although it reported failure.
    EXPECT_EQ(bus_.HeldPreparsedData(), 0);
    EXPECT_EQ(bus_.OpenHandles(), 0);
    EXPECT_EQ(bus_.OpenSets(), 0);
    EXPECT_TRUE(Violations().empty());
}

TEST_F(FaultTest, AFaultMayCarryError0AndGetLastErrorCannotFail) {
    BusSpec plan = ThreeInterfaces();
    plan.fail = {{"CreateFileA", Fault{0, std::nullopt}}, {"GetLastError", Fault{31, std::nullopt}}};
    Start(plan);
    EXPECT_EQ(Open(kMouse), api::InvalidHandleValue());
    // The code 0 comes with a failed open, so only the returned handle tells the failure. It also
    // shows the fault on GetLastError has no effect, as that would have to surface as 31.
    EXPECT_EQ(api::GetLastError(), 0u);
    EXPECT_FALSE(bus_.Calls().back().ok);
    api::HIDD_ATTRIBUTES attributes{sizeof(api::HIDD_ATTRIBUTES), 0, 0, 0};
    EXPECT_FALSE(api::HidD_GetAttributes(api::InvalidHandleValue(), &attributes));
    EXPECT_EQ(api::GetLastError(), 6u);
    // GetLastError was called twice above, so its absence from the log shows that it is not
    // recorded.
    for (const CallRecord& c : bus_.Calls()) EXPECT_NE(c.function, "GetLastError");
}

}  // namespace
}  // namespace tessarin::sim::testing
