// Interface handles and preparsed data on the simulated bus: numbering, the HID calls and their
// errors, unplugging and plugging, the contract checks, and what Reset leaves.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "sim_fixture.h"

namespace tessarin::sim::testing {
namespace {

using ::testing::ElementsAre;
using HandleTest = SimBusTest;

// Drives opens, closes, HID calls and preparsed data through the api functions and checks each
// result three ways: the return value, the last error, and the bus's own counters and records. The
// tests count on the mouse, pad and keyboard standing at indexes 0, 1 and 2. Start empties the bus
// and restarts its numbering, so expected texts such as "handle 0x100" or "preparsed data #1" hold
// only for the first object made after it. Misuse that the bus can tell from a failed open or
// query being passed on is kept as a violation text, and Hex writes addresses the way those texts
// do.
std::string Hex(const void* pointer) {
    char text[32];
    // The cast makes the argument match %llX whatever integer type Bits returns. "0x", up to 16
    // digits and the NUL take 19 of the 32 characters.
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(Bits(pointer)));
    return text;
}

TEST_F(HandleTest, OpensNumberHandlesFrom0x100InStepsOf4NeverReusedWithinAReset) {
    api::HANDLE first = Open(kMouse);
    // Read straight after the open, before another api call can set the value again.
    EXPECT_EQ(api::GetLastError(), 0u);
    api::HANDLE second = Open(kKeyboard);
    api::HANDLE third = Open(kMouse);  // a path opened twice gets a handle of its own
    EXPECT_EQ(Bits(first), 0x100u);
    EXPECT_EQ(Bits(second), 0x104u);
    EXPECT_EQ(Bits(third), 0x108u);
    EXPECT_EQ(bus_.OpenHandles(), 3);

    EXPECT_TRUE(api::CloseHandle(second));
    EXPECT_EQ(bus_.OpenHandles(), 2);
    // The number 0x104 is free again, yet the fourth open gets 0x100 + 3 * 4 = 0x10C. A reused
    // number would make a stale handle look like a live one, and a use after the close could no
    // longer be told apart.
    EXPECT_EQ(Bits(Open(kPad)), 0x10Cu);

    // Three handles are still open here. Start drops them without a close and the count begins
    // again, so the next open is 0x100 once more.
    Start(ThreeInterfaces());
    EXPECT_EQ(bus_.OpenHandles(), 0);
    EXPECT_EQ(Bits(Open(kPad)), 0x100u);
}

TEST_F(HandleTest, OpeningAnythingButAPresentPathOnTheBusFailsWith2) {
    // Takes the mouse away, so that kMouse below is a path the bus has known but no longer offers.
    bus_.Unplug(0);
    // Four ways to miss: an empty path, a name that is not on the bus, a present path with one
    // character too many, so matching a prefix is not enough, and the path just unplugged.
    for (std::string path : {std::string(), std::string("COM1"), std::string(kPad) + "x", std::string(kMouse)}) {
        EXPECT_EQ(Open(path), api::InvalidHandleValue()) << path;
        EXPECT_EQ(api::GetLastError(), 2u) << path;
    }
    EXPECT_EQ(bus_.OpenHandles(), 0);
}

TEST_F(HandleTest, GetAttributesGivesTheIdsOfTheHandlesInterfaceAndWantsItsSize) {
    for (const char* path : {kMouse, kPad, kKeyboard}) {
        api::HANDLE handle = Open(path);
        api::HIDD_ATTRIBUTES attributes{};
        // The call compares this field with the structure's size before it fills anything, so it
        // has to be set first.
        attributes.Size = sizeof attributes;
        ASSERT_TRUE(api::HidD_GetAttributes(handle, &attributes)) << path;
        EXPECT_EQ(api::GetLastError(), 0u);
        // These comparisons are between pointers, not texts. They work because the loop hands out
        // the very constants compared with. The ids given for the pad have to agree with what
        // ThreeInterfaces gives it.
        const InterfaceSpec expected = path == kMouse ? Hid(kMouse)
                                       : path == kPad ? Hid(kPad, 0xFFF2, 0xC52B)
                                                      : Keyboard(kKeyboard);
        EXPECT_EQ(attributes.VendorID, expected.vendorId) << path;
        EXPECT_EQ(attributes.ProductID, expected.productId) << path;
        EXPECT_EQ(attributes.VersionNumber, expected.version) << path;
        api::CloseHandle(handle);
    }
    api::HANDLE handle = Open(kKeyboard);
    // Two sizes too small and one too large: the size must match exactly, so a bigger structure is
    // refused as well.
    for (api::ULONG size : {0u, 8u, 13u}) {
        api::HIDD_ATTRIBUTES attributes{size, 0x1111, 0x2222, 0x3333};
        EXPECT_FALSE(api::HidD_GetAttributes(handle, &attributes)) << size;
        EXPECT_EQ(api::GetLastError(), 87u);
        EXPECT_EQ(attributes.VendorID, 0x1111) << "nothing filled";
    }
    // A null structure gets the same error as a wrong size, on a handle that is still open and
    // valid.
    EXPECT_FALSE(api::HidD_GetAttributes(handle, nullptr));
    EXPECT_EQ(api::GetLastError(), 87u);
}

// One HID call per entry, each on the handle given and with well-formed arguments otherwise.
struct HidCall {
    // Names the entry in failure messages; the call itself does not depend on it.
    const char* function;
    // True when the HID call succeeded. After a false result the last error is still that of the
    // HID call, so callers can read it next.
    std::function<bool(api::HANDLE)> call;
};

// The order is relied on: tests pick entries by index, 0 for the attributes, 1 for the preparsed
// data, 2 for the feature set and 3 for the feature get. A new entry belongs at the end, and the
// tests that loop over the list will then run it too.
std::vector<HidCall> HidCalls() {
    return {
        {"HidD_GetAttributes",
         [](api::HANDLE h) {
             api::HIDD_ATTRIBUTES a{sizeof(api::HIDD_ATTRIBUTES), 0, 0, 0};
             return api::HidD_GetAttributes(h, &a) != 0;
         }},
        {"HidD_GetPreparsedData",
         [](api::HANDLE h) {
             api::PHIDP_PREPARSED_DATA data = nullptr;
             const bool ok = api::HidD_GetPreparsedData(h, &data) != 0;
             // Freed at once so that a successful entry leaves nothing held. After a failure no
             // other api call follows, which keeps the last error of the get in place.
             if (ok) api::HidD_FreePreparsedData(data);
             return ok;
         }},
        {"HidD_SetFeature",
         [](api::HANDLE h) {
             // The length has to equal the keyboard's feature length, otherwise the call would
             // fail with 87 and hide the handle error under test.
             std::vector<std::uint8_t> report(65, 0);
             return api::HidD_SetFeature(h, report.data(), 65) != 0;
         }},
        {"HidD_GetFeature",
         [](api::HANDLE h) {
             std::vector<std::uint8_t> report(65, 0);
             return api::HidD_GetFeature(h, report.data(), 65) != 0;
         }},
    };
}

TEST_F(HandleTest, HidCallsOnNoHandleFailWith6WithoutAViolation) {
    for (const HidCall& c : HidCalls()) {
        // The cast gives both list elements the type HANDLE; a bare nullptr beside a HANDLE would
        // leave the list without a single element type.
        for (api::HANDLE none : {static_cast<api::HANDLE>(nullptr), api::InvalidHandleValue()}) {
            EXPECT_FALSE(c.call(none)) << c.function;
            EXPECT_EQ(api::GetLastError(), 6u) << c.function;
        }
    }
    // Null and the invalid value are what a caller holds after a failed open, so passing them to a
    // HID call is an ordinary failure. CloseHandle is stricter and records a violation for both.
    EXPECT_TRUE(Violations().empty());
    // A feature call without a usable handle belongs to no interface, so its record carries -1
    // instead of an index.
    for (const FeatureReportRecord& r : bus_.FeatureReports()) EXPECT_EQ(r.interface, -1);
}

TEST_F(HandleTest, UnplugAfterOpenFailsHidCallsWith1167ButTheCloseWorks) {
    api::HANDLE keyboard = Open(kKeyboard);
    api::HANDLE mouse = Open(kMouse);
    // Index 2 is the keyboard. Its handle stays open but now leads to a device that is gone, hence
    // 1167 below and not 6.
    bus_.Unplug(2);
    for (const HidCall& c : HidCalls()) {
        EXPECT_FALSE(c.call(keyboard)) << c.function;
        EXPECT_EQ(api::GetLastError(), 1167u) << c.function;
    }
    EXPECT_TRUE(HidCalls()[0].call(mouse)) << "the other interfaces are unaffected";
    // Unplugging does not close handles. The owner still has to do it, and the close counts as a
    // normal success.
    EXPECT_TRUE(api::CloseHandle(keyboard));
    EXPECT_EQ(api::GetLastError(), 0u);
    EXPECT_TRUE(api::CloseHandle(mouse));
    EXPECT_EQ(bus_.OpenHandles(), 0);
    EXPECT_EQ(Open(kKeyboard), api::InvalidHandleValue());
    EXPECT_TRUE(Violations().empty());
}

TEST_F(HandleTest, PlugAppendsAnInterfaceAndAReplugOfAPathReachesTheNewOne) {
    api::HANDLE old = Open(kMouse);
    bus_.Unplug(0);
    // The same path comes back with other ids, so the ids show which of the two interfaces a
    // handle reaches.
    bus_.Plug(Hid(kMouse, 0x1234, 0x5678));
    // The unplugged mouse keeps its place, so the count is 3 + 1 = 4 and the indexes of the other
    // interfaces do not shift.
    EXPECT_EQ(bus_.InterfaceCount(), 4);

    api::HANDLE fresh = Open(kMouse);
    ASSERT_NE(fresh, api::InvalidHandleValue());
    api::HIDD_ATTRIBUTES attributes{sizeof(api::HIDD_ATTRIBUTES), 0, 0, 0};
    ASSERT_TRUE(api::HidD_GetAttributes(fresh, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x1234);
    // A handle stays bound to the interface it was opened on. The old one does not move over to
    // the new mouse although the path is the same.
    EXPECT_FALSE(api::HidD_GetAttributes(old, &attributes));
    EXPECT_EQ(api::GetLastError(), 1167u);

    bus_.Unplug(17);  // not on the bus: nothing happens
    bus_.Unplug(-1);
    EXPECT_EQ(bus_.InterfaceCount(), 4);
    api::CloseHandle(old);
    api::CloseHandle(fresh);
}

TEST_F(HandleTest, EachPreparsedDataIsDistinctAndCarriesItsInterfacesCaps) {
    api::HANDLE handle = Open(kKeyboard);
    api::PHIDP_PREPARSED_DATA first = nullptr;
    api::PHIDP_PREPARSED_DATA second = nullptr;
    ASSERT_TRUE(api::HidD_GetPreparsedData(handle, &first));
    ASSERT_TRUE(api::HidD_GetPreparsedData(handle, &second));
    EXPECT_NE(first, nullptr);
    // Two gets on one handle give two separate values, each counted as held and each needing its
    // own free.
    EXPECT_NE(first, second);
    EXPECT_EQ(bus_.HeldPreparsedData(), 2);

    api::CloseHandle(handle);  // the data outlives the handle, as on Windows
    // Plants a last error of 2, so that the 0 checked below must have been written by HidP_GetCaps
    // and is not left over from an earlier call.
    LeaveError2();
    api::HIDP_CAPS caps{};
    // This function returns a status code, not a BOOL. Success is itself non-zero, so testing the
    // result for truth would take a failure for a success.
    EXPECT_EQ(api::HidP_GetCaps(first, &caps), 0x00110000);
    EXPECT_EQ(api::GetLastError(), 0u);
    const api::HIDP_CAPS expected = Keyboard(kKeyboard).caps;
    EXPECT_EQ(std::memcmp(&caps, &expected, sizeof caps), 0);

    EXPECT_TRUE(api::HidD_FreePreparsedData(first));
    EXPECT_TRUE(api::HidD_FreePreparsedData(second));
    EXPECT_EQ(bus_.HeldPreparsedData(), 0);
    EXPECT_TRUE(Violations().empty());
}

TEST_F(HandleTest, DataNotHandedOutOrFreedFailsWithInvalidPreparsedDataAndFillsNothing) {
    api::HANDLE handle = Open(kKeyboard);
    api::PHIDP_PREPARSED_DATA freed = nullptr;
    api::HidD_GetPreparsedData(handle, &freed);
    api::HidD_FreePreparsedData(freed);
    // Its address is a valid pointer that the bus never gave out, so the bus has to recognise data
    // by the pointer's value.
    int foreign = 0;
    for (api::PHIDP_PREPARSED_DATA data : {freed, static_cast<api::PHIDP_PREPARSED_DATA>(nullptr),
                                           reinterpret_cast<api::PHIDP_PREPARSED_DATA>(&foreign)}) {
        api::HIDP_CAPS caps{};
        // A mark that must survive, since a failed call may not touch the caller's structure.
        caps.Usage = 0x7777;
        // The status is compared as unsigned because its top bit is set.
        EXPECT_EQ(static_cast<std::uint32_t>(api::HidP_GetCaps(data, &caps)), 0xC0110001u);
        EXPECT_EQ(api::GetLastError(), 13u);
        EXPECT_EQ(caps.Usage, 0x7777);
    }
    // One entry per loop pass, in loop order. Data that was handed out is named by its number,
    // foreign data by its address.
    EXPECT_THAT(Violations(), ElementsAre("HidP_GetCaps: preparsed data #1 used after its free",
                                          "HidP_GetCaps: null preparsed data was not handed out",
                                          "HidP_GetCaps: preparsed data " + Hex(&foreign) + " was not handed out"));
    api::CloseHandle(handle);
}

struct Misuse {
    // Shown as the trace when a case fails.
    const char* name;
    std::function<bool()> run;  // the offending call's result
    std::string violation;      // a function of the bus, so that pointer values can be named
};

TEST_F(HandleTest, EachContractBreachFailsTheCallAndIsRecordedOnce) {
    // Static, so the lambdas can use it without a capture and its address is the same in the call
    // and in the expected text.
    static int foreign = 0;
    const std::vector<Misuse> misuses = {
        {"close twice",
         [] {
             api::HANDLE h = Open(kMouse);
             api::CloseHandle(h);
             return api::CloseHandle(h) != 0;
         },
         "CloseHandle: handle 0x100 closed twice"},
        {"close a handle never opened", [] { return api::CloseHandle(HandleValue(0x200)) != 0; },
         "CloseHandle: handle 0x200 was never opened"},
        {"close INVALID_HANDLE_VALUE", [] { return api::CloseHandle(api::InvalidHandleValue()) != 0; },
         "CloseHandle: INVALID_HANDLE_VALUE was never opened"},
        {"close null", [] { return api::CloseHandle(nullptr) != 0; }, "CloseHandle: null handle was never opened"},
        {"attributes after the close",
         [] {
             api::HANDLE h = Open(kMouse);
             api::CloseHandle(h);
             return HidCalls()[0].call(h);
         },
         "HidD_GetAttributes: handle 0x100 used after its close"},
        {"feature report after the close",
         [] {
             api::HANDLE h = Open(kKeyboard);
             api::CloseHandle(h);
             return HidCalls()[2].call(h);
         },
         "HidD_SetFeature: handle 0x100 used after its close"},
        {"a handle between two handed out",
         [] {
             // The open hands out 0x100 and the next would be 0x104. The value 0x102 lies between
             // them, so a mere range check would not be enough to refuse it.
             Open(kMouse);
             return HidCalls()[1].call(HandleValue(0x102));
         },
         "HidD_GetPreparsedData: handle 0x102 was never opened"},
        {"free twice",
         [] {
             api::HANDLE h = Open(kKeyboard);
             api::PHIDP_PREPARSED_DATA data = nullptr;
             api::HidD_GetPreparsedData(h, &data);
             api::HidD_FreePreparsedData(data);
             // The data does not depend on its handle: after this close the second free is still
             // reported as a double free of #1.
             api::CloseHandle(h);
             return api::HidD_FreePreparsedData(data) != 0;
         },
         "HidD_FreePreparsedData: preparsed data #1 freed twice"},
        {"free data never handed out",
         [] { return api::HidD_FreePreparsedData(reinterpret_cast<api::PHIDP_PREPARSED_DATA>(&foreign)) != 0; },
         "HidD_FreePreparsedData: preparsed data " + Hex(&foreign) + " was not handed out"},
        {"destroy twice",
         [] {
             api::HDEVINFO set = NewSet();
             api::SetupDiDestroyDeviceInfoList(set);
             return api::SetupDiDestroyDeviceInfoList(set) != 0;
         },
         "SetupDiDestroyDeviceInfoList: set #1 destroyed twice"},
        {"destroy a set never made", [] { return api::SetupDiDestroyDeviceInfoList(&foreign) != 0; },
         "SetupDiDestroyDeviceInfoList: set " + Hex(&foreign) + " was never made"},
        {"enumerate a destroyed set",
         [] {
             api::HDEVINFO set = NewSet();
             api::SetupDiDestroyDeviceInfoList(set);
             api::SP_DEVICE_INTERFACE_DATA data;
             return Enumerate(set, 0, data) != 0;
         },
         "SetupDiEnumDeviceInterfaces: set #1 used after its destruction"},
        {"detail on a destroyed set",
         [] {
             api::HDEVINFO set = NewSet();
             api::SP_DEVICE_INTERFACE_DATA data;
             // The record is filled while the set is alive, so the later failure comes from the
             // destroyed set and not from an unfilled record.
             Enumerate(set, 0, data);
             api::SetupDiDestroyDeviceInfoList(set);
             api::DWORD required = 0;
             return api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr) != 0;
         },
         "SetupDiGetDeviceInterfaceDetailA: set #1 used after its destruction"},
    };
    for (const Misuse& m : misuses) {
        SCOPED_TRACE(m.name);
        // A fresh bus for each case: the violation list is empty and numbers start at 0x100 and #1
        // again, as the expected texts assume.
        Start(ThreeInterfaces());
        EXPECT_FALSE(m.run());
        // The code differs between cases, so only its presence is checked here.
        EXPECT_NE(api::GetLastError(), 0u);
        // The list must hold this one text and nothing else, so the correct calls that lead up to
        // the misuse may not record anything.
        EXPECT_THAT(Violations(), ElementsAre(m.violation));
    }
}

TEST_F(HandleTest, TheDesignedUseOfEveryCallLeavesNoViolationAndNothingHeld) {
    // A failed class query and a failed open are passed on by design.
    api::SetupDiDestroyDeviceInfoList(api::InvalidHandleValue());
    // The invalid handle from this open is passed to a HID call but not closed, because closing it
    // would be recorded as a violation.
    api::HANDLE missing = Open("missing");
    HidCalls()[0].call(missing);

    api::HDEVINFO set = NewSet();
    for (api::DWORD i = 0; i < 3; ++i) {
        api::SP_DEVICE_INTERFACE_DATA data;
        Enumerate(set, i, data);
        // The path follows the member index, so each handle belongs to the interface just
        // enumerated.
        api::HANDLE h = Open(i == 0 ? kMouse : i == 1 ? kPad : kKeyboard);
        HidCalls()[0].call(h);
        // Only member 2, the keyboard, has feature behaviour; the feature calls would fail on the
        // other two.
        if (i == 2) {
            api::PHIDP_PREPARSED_DATA data2 = nullptr;
            api::HidD_GetPreparsedData(h, &data2);
            api::HIDP_CAPS caps{};
            api::HidP_GetCaps(data2, &caps);
            api::HidD_FreePreparsedData(data2);
            HidCalls()[2].call(h);
            HidCalls()[3].call(h);
        }
        api::CloseHandle(h);
    }
    api::SetupDiDestroyDeviceInfoList(set);
    EXPECT_TRUE(Violations().empty());
    EXPECT_EQ(bus_.OpenHandles(), 0);
    EXPECT_EQ(bus_.OpenSets(), 0);
    EXPECT_EQ(bus_.HeldPreparsedData(), 0);
}

TEST_F(HandleTest, CallsAreRecordedInOrderWithTheirOutcomeAndResetForgetsEverything) {
    api::GUID guid{};
    api::HidD_GetHidGuid(&guid);
    api::HANDLE h = Open(kKeyboard);
    Open("missing");
    // Reading the last error leaves no entry, as the list expected below shows.
    api::GetLastError();
    HidCalls()[2].call(h);
    api::CloseHandle(h);
    api::CloseHandle(h);
    std::vector<std::pair<std::string, bool>> calls;
    for (const CallRecord& c : bus_.Calls()) calls.emplace_back(c.function, c.ok);
    EXPECT_THAT(calls, ElementsAre(std::pair<std::string, bool>{"HidD_GetHidGuid", true},
                                   std::pair<std::string, bool>{"CreateFileA", true},
                                   std::pair<std::string, bool>{"CreateFileA", false},
                                   std::pair<std::string, bool>{"HidD_SetFeature", true},
                                   std::pair<std::string, bool>{"CloseHandle", true},
                                   std::pair<std::string, bool>{"CloseHandle", false}));

    // From here each kind of state is filled on purpose, a set, a handle, data and violations, so
    // that finding it empty after Start means something.
    api::HDEVINFO set = NewSet();
    h = Open(kKeyboard);
    api::PHIDP_PREPARSED_DATA data = nullptr;
    api::HidD_GetPreparsedData(h, &data);
    api::CloseHandle(HandleValue(0x300));
    ASSERT_EQ(bus_.OpenHandles(), 1);
    ASSERT_EQ(bus_.OpenSets(), 1);
    ASSERT_EQ(bus_.HeldPreparsedData(), 1);
    // One from closing the keyboard handle twice above, one from closing 0x300, which was never
    // opened.
    ASSERT_EQ(Violations().size(), 2u);
    ASSERT_EQ(api::GetLastError(), 6u);

    // The set, the handle and the data are still held here. Start has to forget them without
    // recording a violation for what was not released.
    Start(ThreeInterfaces());
    EXPECT_TRUE(bus_.Calls().empty());
    EXPECT_TRUE(bus_.FeatureReports().empty());
    EXPECT_TRUE(Violations().empty());
    EXPECT_EQ(bus_.OpenHandles(), 0);
    EXPECT_EQ(bus_.OpenSets(), 0);
    EXPECT_EQ(bus_.HeldPreparsedData(), 0);
    EXPECT_EQ(api::GetLastError(), 0u);
    // The old run's set and data mean nothing to the new one.
    api::SP_DEVICE_INTERFACE_DATA record;
    EXPECT_FALSE(Enumerate(set, 0, record));
    EXPECT_FALSE(api::HidD_FreePreparsedData(data));
    // One for the stale set and one for the stale data. Both are counted in the new run, whose
    // list was empty before.
    EXPECT_EQ(Violations().size(), 2u);
}

}  // namespace
}  // namespace tessarin::sim::testing
