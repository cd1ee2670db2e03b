// The setup side of the simulated bus: the HID class GUID, device information sets as
// snapshots, enumeration, and the two detail calls with their size rules.
#include <array>
#include <cstring>

#include "sim_fixture.h"

namespace tessarin::sim::testing {
namespace {

using SetupTest = SimBusTest;

// Follows the path a device search takes: make a set, enumerate a record from it, ask for the size
// of the detail, then fill a buffer of that size. Each step depends on the one before, since the
// detail call accepts only a record that enumeration of the same set has filled. The tests check
// each step's last error and that buffers are written exactly where allowed. Sets are destroyed at
// the end of a test so that none stays open.
constexpr std::size_t kPathOffset = offsetof(api::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
// The size of the structure as declared, not of the buffer. It also differs from the path's
// offset, and the fill refuses that offset as cbSize.
constexpr api::DWORD kDetailCbSize = sizeof(api::SP_DEVICE_INTERFACE_DETAIL_DATA_A);

// The path of the set's member, read the way the search reads it.
std::string MemberPath(api::HDEVINFO set, api::DWORD memberIndex) {
    api::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // The marker texts cannot be mistaken for a path, so a test can also expect the end of the set
    // with this function.
    if (!api::SetupDiEnumDeviceInterfaces(set, nullptr, &kHidGuid, memberIndex, &data)) return "<not enumerated>";
    api::DWORD required = 0;
    // The result is ignored because a size query fails by design, with 122. What counts is the
    // size it leaves in required.
    api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
    // One zero byte more than required, so the text read at the end is terminated in any case.
    std::vector<std::uint8_t> buffer(required + 1, 0);
    // cbSize is the first field and must be in place before the fill, which otherwise fails with
    // 1784.
    std::memcpy(buffer.data(), &kDetailCbSize, sizeof kDetailCbSize);
    auto* detail = reinterpret_cast<api::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    if (!api::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, &required, nullptr)) return "<no detail>";
    return reinterpret_cast<const char*>(buffer.data() + kPathOffset);
}

TEST_F(SetupTest, HidGuidIsTheHidClassAndLeavesTheLastErrorAlone) {
    // HidD_GetHidGuid reports no result, so a planted 2 that is still there afterwards shows that
    // it does not touch the last error.
    LeaveError2();
    api::GUID guid{};
    api::HidD_GetHidGuid(&guid);
    EXPECT_EQ(guid.Data1, 0x4D1E55B2u);
    EXPECT_EQ(guid.Data2, 0xF16F);
    EXPECT_EQ(guid.Data3, 0x11CF);
    const std::array<std::uint8_t, 8> data4{0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};
    EXPECT_EQ(std::memcmp(guid.Data4, data4.data(), 8), 0);
    EXPECT_EQ(api::GetLastError(), 2u);
}

TEST_F(SetupTest, EnumeratesThePresentInterfacesInOrderWithTheirClassAndFlagsThenFailsWith259) {
    BusSpec plan = ThreeInterfaces();
    const api::GUID otherClass{0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
    // Member 1 gets a class and flags of its own, so the loop can tell that each record carries
    // its interface's values. MemberPath asks with the HID class and still finds it: the class
    // asked for does not filter the members.
    plan.interfaces[1].classGuid = otherClass;
    plan.interfaces[1].flags = 3;
    Start(plan);

    api::HDEVINFO set = NewSet();
    ASSERT_NE(set, api::InvalidHandleValue());
    EXPECT_EQ(api::GetLastError(), 0u);
    for (api::DWORD i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        api::SP_DEVICE_INTERFACE_DATA data;
        ASSERT_TRUE(Enumerate(set, i, data));
        EXPECT_EQ(api::GetLastError(), 0u);
        EXPECT_EQ(data.cbSize, sizeof(api::SP_DEVICE_INTERFACE_DATA));
        const api::GUID& expected = plan.interfaces[i].classGuid;
        EXPECT_EQ(std::memcmp(&data.InterfaceClassGuid, &expected, sizeof expected), 0);
        // 3 was set above for member 1; the others keep the 1 they start with.
        EXPECT_EQ(data.Flags, i == 1 ? 3u : 1u);
        EXPECT_EQ(MemberPath(set, i), plan.interfaces[i].path);
    }
    // The first index after the end, the one after it, and the largest possible value, which must
    // not wrap round to a member.
    for (api::DWORD past : {3u, 4u, 0xFFFFFFFFu}) {
        api::SP_DEVICE_INTERFACE_DATA data;
        EXPECT_FALSE(Enumerate(set, past, data)) << past;
        EXPECT_EQ(api::GetLastError(), 259u) << past;
    }
    EXPECT_TRUE(api::SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(bus_.OpenSets(), 0);
    EXPECT_TRUE(Violations().empty());
}

TEST_F(SetupTest, ASetIsASnapshotOfTheInterfacesPresentWhenItWasMade) {
    api::HDEVINFO before = NewSet();
    // The first set already exists here, so neither this unplug nor the plug below may change what
    // it lists.
    bus_.Unplug(0);
    bus_.Plug(Hid("\\\\?\\hid#plugged"));
    api::HDEVINFO after = NewSet();
    EXPECT_EQ(bus_.OpenSets(), 2);

    // The mouse is gone from the bus, but the older set still enumerates it and gives its path.
    EXPECT_EQ(MemberPath(before, 0), kMouse);
    EXPECT_EQ(MemberPath(before, 2), kKeyboard);
    EXPECT_EQ(MemberPath(before, 3), "<not enumerated>");
    // The newer set leaves the absent mouse out and closes the gap: the pad moves from index 1 to
    // 0, and the plugged interface comes last.
    EXPECT_EQ(MemberPath(after, 0), kPad);
    EXPECT_EQ(MemberPath(after, 1), kKeyboard);
    EXPECT_EQ(MemberPath(after, 2), "\\\\?\\hid#plugged");
    EXPECT_EQ(MemberPath(after, 3), "<not enumerated>");

    api::SetupDiDestroyDeviceInfoList(before);
    api::SetupDiDestroyDeviceInfoList(after);
    EXPECT_TRUE(Violations().empty());
}

TEST_F(SetupTest, CallsOnTheInvalidSetFailWith6WithoutAViolation) {
    // What a failed SetupDiGetClassDevsA leaves, and what the search passes on by design.
    for (api::HDEVINFO set : {api::InvalidHandleValue(), static_cast<api::HDEVINFO>(nullptr)}) {
        api::SP_DEVICE_INTERFACE_DATA data;
        EXPECT_FALSE(Enumerate(set, 0, data));
        EXPECT_EQ(api::GetLastError(), 6u);
        api::DWORD required = 0;
        // No enumeration has filled the record, yet the error is 6 and not 87: the set is judged
        // before the record.
        EXPECT_FALSE(api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
        EXPECT_EQ(api::GetLastError(), 6u);
        EXPECT_EQ(required, 0u);
        // Destroying an invalid set is a plain failure, unlike closing an invalid handle, which is
        // recorded as a violation.
        EXPECT_FALSE(api::SetupDiDestroyDeviceInfoList(set));
        EXPECT_EQ(api::GetLastError(), 6u);
    }
    EXPECT_TRUE(Violations().empty());
}

TEST_F(SetupTest, SizeQueryAlwaysFailsWith122AndReportsHeaderPathAndNul) {
    struct Case {
        std::string path;
        // Replaces the size the query reports; without a value it is worked out from the path.
        std::optional<api::DWORD> requiredSize;
        api::DWORD reported;
    };
    // The path starts at offset 4 and ends with a NUL, so an empty path gives 4 + 0 + 1 = 5 and
    // "x" gives 6. A size set by the plan is reported as it stands, even when it is too small for
    // the path or huge.
    const Case cases[] = {
        {"", std::nullopt, 5},
        {"x", std::nullopt, 6},
        {kKeyboard, std::nullopt, static_cast<api::DWORD>(4 + std::strlen(kKeyboard) + 1)},
        {kKeyboard, 7, 7},
        {kKeyboard, 2, 2},
        {kKeyboard, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " / " + std::to_string(c.reported));
        BusSpec plan;
        plan.interfaces = {Hid(c.path)};
        plan.interfaces[0].requiredSize = c.requiredSize;
        Start(plan);
        api::HDEVINFO set = NewSet();
        api::SP_DEVICE_INTERFACE_DATA data;
        ASSERT_TRUE(Enumerate(set, 0, data));
        api::DWORD required = 0;
        EXPECT_FALSE(api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
        EXPECT_EQ(api::GetLastError(), 122u);
        EXPECT_EQ(required, c.reported);
        // Without a place for the size it still fails the same way.
        EXPECT_FALSE(api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(api::GetLastError(), 122u);
        // A size without a buffer is no query.
        EXPECT_FALSE(api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 5, &required, nullptr));
        EXPECT_EQ(api::GetLastError(), 1784u);
        api::SetupDiDestroyDeviceInfoList(set);
    }
}

TEST_F(SetupTest, FillNeedsTheLayoutsCbSizeAndTheRequiredSizeAndNeverWritesPastTheSizeGiven) {
    // The exact minimum for the keyboard's path, counted from the path's offset and not from the
    // size of the structure, which would come out larger.
    const api::DWORD required = static_cast<api::DWORD>(kPathOffset + std::strlen(kKeyboard) + 1);
    struct Case {
        const char* name;
        api::DWORD cbSize;
        api::DWORD size;
        api::DWORD error;  // 0: succeeds
    };
    // Each failing case changes one value, cbSize or size, and keeps the other right, so the error
    // has a single cause.
    const Case cases[] = {
        {"the required size", kDetailCbSize, required, 0},
        {"more than required", kDetailCbSize, required + 40, 0},
        {"one byte short", kDetailCbSize, required - 1, 1784},
        {"room for the header only", kDetailCbSize, 4, 1784},
        {"size 0 with a buffer", kDetailCbSize, 0, 1784},
        {"cbSize one too many", kDetailCbSize + 1, required, 1784},
        {"cbSize of the path offset", 4, required, 1784},
        {"cbSize 0", 0, required, 1784},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api::HDEVINFO set = NewSet();
        api::SP_DEVICE_INTERFACE_DATA data;
        // Index 2 is the keyboard, whose path the required size was worked out from.
        ASSERT_TRUE(Enumerate(set, 2, data));
        // The largest size passed is required + 40, so at least 24 bytes of 0xCC lie beyond it and
        // would show a write too far.
        std::vector<std::uint8_t> buffer(required + 64, 0xCC);
        std::memcpy(buffer.data(), &c.cbSize, sizeof c.cbSize);
        auto* detail = reinterpret_cast<api::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        api::DWORD reported = 0;
        const api::BOOL ok = api::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, c.size, &reported, nullptr);
        // Kept before the set is destroyed, because that call sets the last error itself.
        const api::DWORD error = api::GetLastError();
        api::SetupDiDestroyDeviceInfoList(set);

        // Builds the buffer as it should look afterwards: 0xCC throughout, the cbSize the caller
        // wrote, and on success the path with its NUL. Comparing whole buffers also catches writes
        // to the unused bytes behind the path.
        std::vector<std::uint8_t> expected(buffer.size(), 0xCC);
        std::memcpy(expected.data(), &c.cbSize, sizeof c.cbSize);
        if (c.error == 0) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(error, 0u);
            EXPECT_EQ(reported, required);
            std::memcpy(expected.data() + kPathOffset, kKeyboard, std::strlen(kKeyboard) + 1);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
            // A refused fill does not tell the size needed; only the size query does.
            EXPECT_EQ(reported, 0u);
        }
        EXPECT_EQ(buffer, expected);
    }
}

TEST_F(SetupTest, AReportedSizeShorterThanThePathStillFailsTheFillAndWritesNothing) {
    BusSpec plan;
    plan.interfaces = {Hid(kMouse)};
    // Far less than the mouse's path needs, so a caller who trusts the query passes a size that is
    // too small.
    plan.interfaces[0].requiredSize = 8;
    Start(plan);
    api::HDEVINFO set = NewSet();
    api::SP_DEVICE_INTERFACE_DATA data;
    ASSERT_TRUE(Enumerate(set, 0, data));
    // The buffer is larger than the 8 passed below, so a write beyond that size would land inside
    // it and be seen.
    std::vector<std::uint8_t> buffer(32, 0xCC);
    std::memcpy(buffer.data(), &kDetailCbSize, sizeof kDetailCbSize);
    auto* detail = reinterpret_cast<api::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // The size the query reported is not what the path needs: the fill is refused.
    EXPECT_FALSE(api::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 8, nullptr, nullptr));
    EXPECT_EQ(api::GetLastError(), 1784u);
    EXPECT_EQ(buffer[kPathOffset], 0xCC);
    api::SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupTest, ARecordNotFilledByThisSetsEnumerationIsRefusedWith87) {
    api::HDEVINFO set = NewSet();
    // Zeroed but with the right cbSize, so it is refused for not coming from an enumeration and
    // not for its size.
    api::SP_DEVICE_INTERFACE_DATA blank{};
    blank.cbSize = sizeof blank;
    api::DWORD required = 0;
    // The arguments form a size query, which would fail with 122 for a proper record. The 87 shows
    // that the record is checked first.
    EXPECT_FALSE(api::SetupDiGetDeviceInterfaceDetailA(set, &blank, nullptr, 0, &required, nullptr));
    EXPECT_EQ(api::GetLastError(), 87u);
    EXPECT_FALSE(api::SetupDiGetDeviceInterfaceDetailA(set, nullptr, nullptr, 0, &required, nullptr));
    EXPECT_EQ(api::GetLastError(), 87u);
    EXPECT_EQ(required, 0u);

    // The enumeration wants the record's own size too.
    api::SP_DEVICE_INTERFACE_DATA data{};
    // Four bytes too many. The enumeration answers a wrong size with 1784, while the detail call
    // above answers an unknown record with 87.
    data.cbSize = sizeof data + 4;
    EXPECT_FALSE(api::SetupDiEnumDeviceInterfaces(set, nullptr, &kHidGuid, 0, &data));
    EXPECT_EQ(api::GetLastError(), 1784u);
    api::SetupDiDestroyDeviceInfoList(set);
}

}  // namespace
}  // namespace tessarin::sim::testing
