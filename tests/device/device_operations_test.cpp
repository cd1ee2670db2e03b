// The device operations where the window's log alone cannot show a fault: which platform
// calls are made at all when a length, a size or a preparsed-data value is unusable, and what
// each operation tells its caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "device/device_operations.h"
#include "device/sim/sim_devices.h"
#include "support/recording_controls.h"

namespace tessarin {
namespace {

using Lines = test::RecordingList;

// Runs the device operations against a simulated bus and compares three views of the same action:
// the platform calls the bus counted, the lines in the log, and the outcome returned to the
// caller. Each test puts interfaces on the bus, and most then search them and move a feature
// report or close the device. A kept keyboard's handle stays open until CloseDevice or a failed
// transfer closes it. The bus is shared by the process, and tests that search a second bus with
// the same operations object call ForgetKeyboard first.
sim::InterfaceSpec Keyboard(std::uint16_t featureLength) { return sim::ConfigurableKeyboard(0x62, featureLength); }

// The interface a search must pass over: it opens and answers the attribute query, but its vendor
// ID is 0xFFF1.
sim::InterfaceSpec Mouse() { return sim::OrdinaryHid(0); }

class DeviceOperationsTest : public testing::Test {
protected:
    // Replaces the whole bus, which also starts its call records afresh, so the counts in a loop
    // hold for the current round alone.
    void UseBus(std::vector<sim::InterfaceSpec> interfaces) {
        sim::BusSpec plan;
        plan.interfaces = std::move(interfaces);
        sim::Bus::Current().Reset(std::move(plan));
    }
    // Counts calls by the exact name of the platform function, whichever interface they were for
    // and whether or not they succeeded.
    int CallsTo(std::string_view function) const {
        const auto& calls = sim::Bus::Current().Calls();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [&](const sim::CallRecord& c) { return c.function == function; }));
    }
    // Matches a whole line, including its leading blanks, not a part of one.
    bool Logged(std::string_view line) const {
        return std::find(list.items.begin(), list.items.end(), line) != list.items.end();
    }
    // Each test of the fixture also fails if the bus noted a violation, even when its own checks
    // pass.
    void TearDown() override { EXPECT_EQ(sim::Bus::Current().Violations(), std::vector<std::string>{}); }

    Lines list;
    ConfigReportBuffer report{};
    ApiResultLog log{list, ApiSystemLookup()};
    // Must stay the last of these members: they are initialised in the order of declaration, and
    // this one is built from the report buffer and the log, which in turn is built from the list.
    DeviceOperations ops{report, log};
};

TEST_F(DeviceOperationsTest, UnusableDetailSizesPassTheInterfaceOverWithoutTouchingIt) {
    // Below 4 the header does not fit; 1 << 20 is no path at all, and 0xFFFFFFFF is negative.
    for (api::DWORD size : {0u, 2u, 3u, 1u << 20, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        auto broken = Mouse();
        broken.requiredSize = size;
        UseBus({broken, Keyboard(65)});
        list.items.clear();
        // The operations object lives through all the rounds while the bus is replaced, so what it
        // knows of the previous round's keyboard is dropped before the search.
        ops.ForgetKeyboard();
        EXPECT_TRUE(ops.FindTheHid().Kept()) << "the search goes on to the next interface";
        EXPECT_TRUE(Logged("  No usable size for the detail record: interface passed over."));
        // One size query for the broken interface, then a size query and a fill call for the
        // keyboard.
        EXPECT_EQ(CallsTo("SetupDiGetDeviceInterfaceDetailA"), 3) << "no fill call for the broken one";
        EXPECT_EQ(CallsTo("CreateFileA"), 1);
        ops.CloseDevice();
    }
}

// Lines of the log from the first one equal to `from`, `count` of them.
std::vector<std::string> LinesFrom(const std::vector<std::string>& items, std::string_view from, std::size_t count) {
    // If `from` is not in the log, the result is empty and the caller's comparison fails, showing
    // the lines it expected.
    auto at = std::find(items.begin(), items.end(), from);
    std::vector<std::string> lines;
    for (; at != items.end() && lines.size() < count; ++at) lines.push_back(*at);
    return lines;
}

TEST_F(DeviceOperationsTest, ASizeOf4OrASizeQueryThatSucceedsGoesOnWithTheInterface) {
    // A size of 4 holds the header but no room for a path: the fill call is told 4 bytes, the
    // path reads as empty from the zero byte after them, and the open of "" fails.
    auto headerOnly = Mouse();
    headerOnly.requiredSize = 4;
    UseBus({headerOnly, Keyboard(65)});
    ASSERT_TRUE(ops.FindTheHid().Kept());
    EXPECT_FALSE(Logged("  No usable size for the detail record: interface passed over."));
    // A size query and a fill call for each of the two interfaces: a size of 4 is not passed over,
    // unlike the sizes below it.
    EXPECT_EQ(CallsTo("SetupDiGetDeviceInterfaceDetailA"), 4);
    ASSERT_EQ(sim::Bus::Current().OpenRequests().size(), 2u);
    EXPECT_EQ(sim::Bus::Current().OpenRequests()[0].path, "");
    // The nine lines run from the reported size to the open that follows, so an additional or a
    // missing line in between shows up too. The blank path line is the empty path printed after
    // its indent.
    EXPECT_EQ(
        LinesFrom(list.items, "  Required buffer size for the data: 4", 9),
        (std::vector<std::string>{
            "  Required buffer size for the data: 4", "",
            " Result of second call: ", "  Result = The supplied user buffer is not valid for the requested operation.",
            "  MyDeviceInterfaceDetailData.cbSize: " + std::to_string(sizeof(api::SP_DEVICE_INTERFACE_DETAIL_DATA_A)),
            "  Device pathname: ", "    ", "", "CreateFile"}));
    ops.CloseDevice();

    // A size query that succeeds is used as it is.
    auto keyboard = Keyboard(65);
    // Such a query normally ends in an error saying that the buffer is too small, and success is
    // the unusual case here.
    keyboard.sizeQuerySucceeds = true;
    UseBus({keyboard});
    list.items.clear();
    ops.ForgetKeyboard();
    ASSERT_TRUE(ops.FindTheHid().Kept());
    // The size expected is 4 bytes for the header, the length of the path and 1 for its
    // terminating zero.
    EXPECT_EQ(LinesFrom(list.items, "SetupDiGetDeviceInterfaceDetail", 4),
              (std::vector<std::string>{
                  "SetupDiGetDeviceInterfaceDetail", "  Result = The operation completed successfully.",
                  "  (OK to say too small)",
                  "  Required buffer size for the data: " + std::to_string(4 + keyboard.path.size() + 1)}));
    EXPECT_TRUE(Logged("    " + keyboard.path));
    ops.CloseDevice();
}

TEST_F(DeviceOperationsTest, ASizeQueryFailingForAnotherReasonPassesOver) {
    auto broken = Mouse();
    // Error 31 is not the buffer-too-small error that a size query is expected to end with, so the
    // size it leaves behind is not used.
    broken.fail["SetupDiGetDeviceInterfaceDetailA"] = {31, std::nullopt};
    UseBus({broken});
    EXPECT_FALSE(ops.FindTheHid().Kept());
    EXPECT_TRUE(Logged("  No usable size for the detail record: interface passed over."));
    EXPECT_EQ(CallsTo("CreateFileA"), 0);
    EXPECT_EQ(list.items.back(), " Device not found.");
}

TEST_F(DeviceOperationsTest, WithoutPreparsedDataNeitherCapsNorFreeIsCalled) {
    auto keyboard = Keyboard(65);
    keyboard.fail["HidD_GetPreparsedData"] = {31, std::nullopt};
    UseBus({keyboard});
    // The keyboard is kept even though its capabilities could not be read; its feature length then
    // counts as 0, a length for which transfers are refused.
    EXPECT_TRUE(ops.FindTheHid().Kept());
    // Both functions take the preparsed-data pointer, and none was obtained.
    EXPECT_EQ(CallsTo("HidP_GetCaps"), 0);
    EXPECT_EQ(CallsTo("HidD_FreePreparsedData"), 0);
    EXPECT_TRUE(Logged("  Feature Report Byte Length: 0"));
    ops.CloseDevice();
}

TEST_F(DeviceOperationsTest, LengthsThatDoNotFitTheReportBufferAreRefused) {
    constexpr auto kNoRoom = LengthRefusal::NoRoomForReportId;
    constexpr auto kTooLong = LengthRefusal::LongerThanBuffer;
    struct Case {
        std::uint16_t length;
        LengthRefusal refusal;
        const char* line;
    };
    const Case cases[] = {
        {0, kNoRoom, "  Feature Report Byte Length 0 leaves no room for the report ID: transfer refused."},
        {66, kTooLong, "  Feature Report Byte Length 66 is longer than the 65-byte report buffer: transfer refused."},
        // The unsigned length, though taken as a signed 16-bit number it is negative.
        {0x8000, kTooLong,
         "  Feature Report Byte Length 32768 is longer than the 65-byte report buffer: transfer refused."},
        {0xFFFF, kTooLong,
         "  Feature Report Byte Length 65535 is longer than the 65-byte report buffer: transfer refused."},
    };
    // Lengths 1 to 65 are usable, so 0 and 66 are the nearest refused values on either side.
    // 0x8000 and 0xFFFF show that the comparison is unsigned: as signed 16-bit numbers they would
    // be -32768 and -1 and would slip under an upper limit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        UseBus({Keyboard(c.length)});
        ops.ForgetKeyboard();
        ASSERT_TRUE(ops.FindTheHid().Kept());
        BuildWriteRequest(report, 0x68);
        // A receive could overwrite the buffer, so the copy lets the check below prove that
        // neither refused transfer touched it.
        const ConfigReportBuffer before = report;
        const std::size_t lines = list.items.size();
        // Both transfers run, send first, before the loop body is entered for the first time. The
        // last log line checked after the loop is therefore the receive's.
        for (const TransferResult& refused : {ops.SendFeatureReport(), ops.ReceiveFeatureReport()}) {
            EXPECT_FALSE(refused.Done);
            // The handle is open at this point, so the refusal must be told apart from a transfer
            // without a handle.
            EXPECT_FALSE(refused.NoHandle);
            EXPECT_EQ(refused.Refusal, c.refusal);
            EXPECT_EQ(RefusalFor(c.length), c.refusal) << "the rule tessarinctl asks too";
            EXPECT_TRUE(refused.Bytes.empty());
            EXPECT_FALSE(refused.ReturnedAt) << "no platform call, so no settle time counted from one";
        }
        EXPECT_EQ(list.items.size(), lines + 2) << "one line per refused transfer";
        EXPECT_EQ(list.items.back(), c.line);
        EXPECT_EQ(report, before);
        EXPECT_TRUE(ops.DeviceDetected()) << "a refusal is no failed transfer: the keyboard stays";
        EXPECT_TRUE(sim::Bus::Current().FeatureReports().empty()) << "nothing reaches the platform";
        ops.CloseDevice();
    }
}

TEST_F(DeviceOperationsTest, TheEdgesOfTheBufferMoveExactlyWhatFits) {
    for (std::uint16_t length : {1, 65}) {
        SCOPED_TRACE(length);
        UseBus({Keyboard(length)});
        ops.ForgetKeyboard();
        ASSERT_TRUE(ops.FindTheHid().Kept());
        // The filler differs from every byte of the answer, so a position still holding 0x5A was
        // not written.
        report.fill(0x5A);
        const auto before = std::chrono::steady_clock::now();
        const TransferResult received = ops.ReceiveFeatureReport();
        const auto after = std::chrono::steady_clock::now();
        ConfigReportBuffer expected;
        expected.fill(0x5A);
        // A report of 65 bytes moves 64 of them, since the report ID is left out. A report of 1
        // byte is the ID alone, so nothing moves and the whole buffer keeps its filler.
        if (length == 65) {
            // 00 B1 FF 62 then zeros, without the report ID; index 64 keeps its value.
            std::fill(expected.begin(), expected.begin() + 64, 0);
            expected[0] = 0xB1;
            expected[1] = 0xFF;
            expected[2] = 0x62;
        }
        EXPECT_EQ(report, expected);
        // The report as received: its report ID, then what moved into ConfigReport.
        std::vector<std::uint8_t> answer(length, 0);
        if (length == 65) answer[1] = 0xB1, answer[2] = 0xFF, answer[3] = 0x62;
        EXPECT_TRUE(received.Done);
        EXPECT_EQ(received.Bytes, answer);
        ASSERT_TRUE(received.ReturnedAt);
        // The two clock readings around the call bound the reported time: it must be taken during
        // the call, not before it or later by the caller.
        EXPECT_GE(*received.ReturnedAt, before);
        EXPECT_LE(*received.ReturnedAt, after);
        ops.CloseDevice();
    }
}

TEST_F(DeviceOperationsTest, EverySearchAsksForPresentHidInterfacesAndOpensWithoutReadOrWriteAccess) {
    UseBus({Mouse()});
    EXPECT_FALSE(ops.FindTheHid().Kept());
    // The next search writes HandleSecurity afresh.
    sim::Bus::Current().Plug(Keyboard(65));
    ASSERT_TRUE(ops.FindTheHid().Kept());

    const auto& sets = sim::Bus::Current().ClassDevsRequests();
    // One device set for each of the two searches.
    ASSERT_EQ(sets.size(), 2u);
    for (const auto& request : sets) {
        EXPECT_TRUE(request.hidGuid);
        EXPECT_FALSE(request.enumeratorGiven);
        EXPECT_FALSE(request.windowGiven);
        EXPECT_EQ(request.flags, 0x12u) << "DIGCF_PRESENT | DIGCF_DEVICEINTERFACE";
    }
    const auto& opens = sim::Bus::Current().OpenRequests();
    // The first search opens the mouse; the second opens the mouse again and then the keyboard.
    ASSERT_EQ(opens.size(), 3u);
    for (const auto& request : opens) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.desiredAccess, 0u) << "neither GENERIC_READ nor GENERIC_WRITE";
        // Shared for reading and writing, 1 | 2, so the open does not demand that other programs
        // let go of the device.
        EXPECT_EQ(request.shareMode, 3u);
        EXPECT_EQ(request.creationDisposition, 3u) << "OPEN_EXISTING";
        EXPECT_EQ(request.flagsAndAttributes, 0u) << "synchronous, not overlapped";
        EXPECT_FALSE(request.templateGiven);
        ASSERT_TRUE(request.security.has_value());
        EXPECT_EQ(request.security->nLength, sizeof(api::SECURITY_ATTRIBUTES));
        EXPECT_FALSE(request.security->lpSecurityDescriptor);
        // A BOOL is an int and any nonzero value makes the handle inheritable; the check pins the
        // exact value passed, -1.
        EXPECT_EQ(request.security->bInheritHandle, -1);
    }
    EXPECT_EQ(opens.back().path, Keyboard(65).path);

    // A receive asks for report ID 0 with a buffer of zeros, whatever ConfigReport holds.
    report.fill(0x5A);
    ops.ReceiveFeatureReport();
    ASSERT_EQ(sim::Bus::Current().FeatureReports().size(), 1u);
    // The 65 zeros are report ID 0 and 64 bytes of data, none of them the 0x5A that fills the
    // buffer.
    EXPECT_EQ(sim::Bus::Current().FeatureReports()[0].request, std::vector<std::uint8_t>(65, 0));
    ops.CloseDevice();
}

TEST_F(DeviceOperationsTest, AFailedTransferClosesTheHandleAndClearsDeviceDetected) {
    struct Case {
        const char* what;
        const char* fault;  // a function failing on the keyboard, or none: it is unplugged
        bool send;
    };
    const Case cases[] = {
        {"send to an unplugged keyboard", nullptr, true},
        {"receive from an unplugged keyboard", nullptr, false},
        {"send refused by the keyboard", "HidD_SetFeature", true},
        {"receive refused by the keyboard", "HidD_GetFeature", false},
    };
    // Two causes of failure in both directions: a device that has gone and a call the device
    // refuses. All four must leave the same state behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto keyboard = Keyboard(65);
        if (c.fault) keyboard.fail[c.fault] = {31, std::nullopt};
        UseBus({Mouse(), keyboard});
        list.items.clear();
        ops.ForgetKeyboard();
        ASSERT_TRUE(ops.FindTheHid().Kept());
        // Index 1 is the keyboard, after the mouse at 0. It is pulled out only after the search,
        // so the operations object still holds an open handle to it.
        if (!c.fault) sim::Bus::Current().Unplug(1);
        BuildReadRequest(report);
        const ConfigReportBuffer before = report;
        // Both baselines are taken after the search, which itself logs and closes the mouse's
        // handle; what is added later belongs to the transfer.
        const std::size_t lines = list.items.size();
        const int closes = CallsTo("CloseHandle");

        const TransferResult failed = c.send ? ops.SendFeatureReport() : ops.ReceiveFeatureReport();
        EXPECT_FALSE(failed.Done);
        EXPECT_FALSE(failed.NoHandle);
        EXPECT_EQ(failed.Refusal, LengthRefusal::None);
        // The failing call's value, not the 0 that the close after it left.
        EXPECT_EQ(failed.Error, c.fault ? 31u : 1167u);
        EXPECT_TRUE(failed.Bytes.empty());
        EXPECT_TRUE(failed.ReturnedAt) << "what reached the keyboard settles from the call's return";
        EXPECT_FALSE(ops.DeviceDetected()) << "the next command searches again";
        EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
        EXPECT_EQ(CallsTo("CloseHandle"), closes + 1);
        // The close's own entry, and no line of the transfer.
        EXPECT_EQ(std::vector<std::string>(list.items.begin() + static_cast<std::ptrdiff_t>(lines), list.items.end()),
                  (std::vector<std::string>{"", "CloseHandle (HIDHandle)",
                                            "  Result = The operation completed successfully."}));
        // The list's selection follows the last line added.
        EXPECT_EQ(list.index, static_cast<int>(list.items.size()) - 1);
        EXPECT_EQ(report, before);

        // Without a handle nothing more reaches the platform, and the unload closes nothing.
        for (const TransferResult& untried : {ops.SendFeatureReport(), ops.ReceiveFeatureReport()}) {
            // Unlike a failed call, an untried one carries no return time, so a caller has nothing
            // to count a settle time from.
            EXPECT_TRUE(untried.NoHandle);
            EXPECT_FALSE(untried.ReturnedAt);
        }
        ops.CloseDevice();
        // The one report is the failed transfer itself; the two attempts without a handle add
        // none.
        EXPECT_EQ(sim::Bus::Current().FeatureReports().size(), 1u);
        EXPECT_EQ(CallsTo("CloseHandle"), closes + 1);
    }
}

TEST_F(DeviceOperationsTest, ASearchReturnsEachInterfaceItExaminedUpToTheKeyboard) {
    // The interfaces stand in the order of how far the search gets with each: no open, no
    // attributes, the wrong device, the keyboard. A second keyboard after it shows where the
    // search stops. The paths differ so that each outcome can be traced to its interface.
    auto locked = Keyboard(65);
    locked.path = "hid#locked";
    locked.fail["CreateFileA"] = {5, std::nullopt};
    auto mute = Mouse();
    mute.path = "hid#mute";
    mute.fail["HidD_GetAttributes"] = {31, std::nullopt};
    auto later = Keyboard(65);
    later.path = "hid#later";
    UseBus({locked, mute, Mouse(), Keyboard(65), later});

    const SearchOutcome found = ops.FindTheHid();
    struct Expected {
        std::string path;
        bool opened;
        std::uint32_t openError;
        bool attributesRead;
        std::uint32_t attributesError;
        bool keyboard;
    };
    // An error is 0 where its step succeeded. The locked interface has both: 5 from the refused
    // open, then 6, the invalid-handle error, because the attributes are asked for even so.
    const Expected expected[] = {
        {"hid#locked", false, 5, false, 6, false},  // the attribute query on no handle
        {"hid#mute", true, 0, false, 31, false},
        {Mouse().path, true, 0, true, 0, false},
        {Keyboard(65).path, true, 0, true, 0, true},
    };
    // Five interfaces are on the bus and four are returned.
    ASSERT_EQ(found.Interfaces.size(), std::size(expected)) << "the later keyboard is never examined";
    for (std::size_t i = 0; i < found.Interfaces.size(); ++i) {
        const InterfaceOutcome& seen = found.Interfaces[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.path);
        // The index counts each interface enumerated, so ones that failed to open do not shift the
        // numbers of those after them.
        EXPECT_EQ(seen.MemberIndex, static_cast<std::int32_t>(i));
        EXPECT_EQ(seen.DevicePath, e.path);
        EXPECT_EQ(seen.Opened, e.opened);
        EXPECT_EQ(seen.OpenError, e.openError);
        EXPECT_EQ(seen.AttributesRead, e.attributesRead);
        EXPECT_EQ(seen.AttributesError, e.attributesError);
        EXPECT_EQ(seen.IsKeyboard, e.keyboard);
        EXPECT_EQ(seen.Kept, e.keyboard);
        EXPECT_EQ(seen.Caps.has_value(), e.keyboard) << "only the kept keyboard's capabilities are read";
    }
    EXPECT_EQ(found.Interfaces[2].Attributes.VendorID, 0xFFF1);
    // Kept points into the outcome's own list, not at a copy, so the pointer is good only as long
    // as that outcome exists.
    ASSERT_EQ(found.Kept(), &found.Interfaces[3]);
    EXPECT_EQ(found.Kept()->Attributes.ProductID, TargetProductId);
    ASSERT_TRUE(found.Kept()->Caps->Read);
    EXPECT_EQ(found.Kept()->Caps->Caps.UsagePage, 0xFF00);
    EXPECT_EQ(found.Kept()->Caps->Caps.FeatureReportByteLength, 65);
    // The operations object holds the capabilities as well, so they can be asked for without the
    // search outcome.
    EXPECT_EQ(ops.KeyboardCaps().FeatureReportByteLength, 65);
    EXPECT_TRUE(ops.DeviceDetected());
    ops.CloseDevice();

    UseBus({Mouse()});
    ops.ForgetKeyboard();
    const SearchOutcome none = ops.FindTheHid();
    EXPECT_EQ(none.Kept(), nullptr);
    // A search that finds no keyboard still returns what it examined.
    ASSERT_EQ(none.Interfaces.size(), 1u);
    EXPECT_FALSE(none.Interfaces[0].IsKeyboard);
    EXPECT_FALSE(ops.DeviceDetected());
}

TEST_F(DeviceOperationsTest, CapabilitiesCountAsReadOnlyWithPreparsedDataAndASuccessfulGetCaps) {
    struct Case {
        const char* fault;
        bool preparsed;
        bool read;
    };
    const Case cases[] = {
        {nullptr, true, true},
        {"HidP_GetCaps", true, false},
        {"HidD_GetPreparsedData", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "no fault");
        // A walk that reads every interface's capabilities: the keyboard's first, then a
        // mouse's, so a failed query shows whether it kept the keyboard's record.
        auto mouse = Mouse();
        // Only the mouse gets the failing call; the keyboard before it reads normally and leaves a
        // record that could be carried over.
        if (c.fault) mouse.fail[c.fault] = {31, std::nullopt};
        UseBus({Keyboard(65), mouse});
        ops.ForgetKeyboard();
        // The callback decides what happens after each interface. This answer reads the
        // capabilities and goes on, so the walk keeps nothing, not even the matching keyboard.
        const SearchOutcome walked =
            ops.WalkInterfaces([](const InterfaceOutcome&) { return WalkStep::ReadCapsThenNext; });
        ASSERT_EQ(walked.Interfaces.size(), 2u);
        EXPECT_EQ(walked.Kept(), nullptr);
        EXPECT_FALSE(ops.DeviceDetected());
        EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0) << "each one is closed after its query";
        ASSERT_TRUE(walked.Interfaces[0].Caps.has_value());
        EXPECT_TRUE(walked.Interfaces[0].Caps->Read);
        const std::optional<CapsOutcome>& caps = walked.Interfaces[1].Caps;
        ASSERT_TRUE(caps.has_value());
        EXPECT_EQ(caps->PreparsedDataObtained, c.preparsed);
        EXPECT_EQ(caps->Read, c.read);
        // A successful query gives the mouse's own usage page, 1, and a failed one leaves 0. A
        // leftover from the interface before would show as 0xFF00.
        EXPECT_EQ(caps->Caps.UsagePage, c.read ? 1 : 0) << "never the keyboard's 0xFF00";
        // This is 0 in all three cases, because the mouse reports no feature length even when the
        // query works. The keyboard's 65 must not appear here.
        EXPECT_EQ(caps->Caps.FeatureReportByteLength, 0);
    }
}

TEST_F(DeviceOperationsTest, CloseDeviceClosesOnceAndOnlyAnOpenHandle) {
    UseBus({Mouse()});
    // No search has run, so there is no handle: the close makes no call and writes no log entry.
    ops.CloseDevice();
    EXPECT_EQ(CallsTo("CloseHandle"), 0);
    EXPECT_TRUE(list.items.empty());

    UseBus({Keyboard(65)});
    ASSERT_TRUE(ops.FindTheHid().Kept());
    ops.CloseDevice();
    // The second close finds the handle already given up. Passing the old value on could close an
    // unrelated handle that had since received the same number.
    ops.CloseDevice();
    EXPECT_EQ(CallsTo("CloseHandle"), 1);
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
    EXPECT_EQ(std::count(list.items.begin(), list.items.end(), "CloseHandle (HIDHandle)"), 1);
    // After the close the transfers fail without a trace and pass no closed handle on.
    const TransferResult afterClose = ops.SendFeatureReport();
    EXPECT_FALSE(afterClose.Done);
    EXPECT_TRUE(afterClose.NoHandle);
    // This differs from a failed transfer, which clears the flag so that the next command searches
    // again.
    EXPECT_TRUE(ops.DeviceDetected()) << "the unload does not change DeviceDetected";
    EXPECT_TRUE(sim::Bus::Current().FeatureReports().empty());
}

}  // namespace
}  // namespace tessarin
