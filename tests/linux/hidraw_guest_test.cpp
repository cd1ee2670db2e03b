// The hidraw backend on a real kernel, run inside the qemu guest as an ordinary user beside
// emulated devices: the order and paths of the interfaces, errno and its text where a call
// fails, the capability record of each collection, and feature reports through the kernel.
#include <sys/stat.h>
#include <unistd.h>
#include <grp.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "config/config_codec.h"
#include "device/api_declarations.h"
#include "device/device_operations.h"
#include "device/keyboard_lock.h"
#include "uhid_keyboard.h"

namespace tessarin {
namespace {

// main builds the virtual devices while it still has the rights to, sets each node's mode, drops
// to user 1000, and only then sets this pointer and runs the tests. Each test finds its device
// through Node() and drives the Windows-style calls on it, and the feature report test also
// compares the result with what the bench recorded on the device's side. The bench is borrowed
// from main's stack, so nothing may use the pointer before main sets it. The devices are shared
// and the unplug test removes one for good, so the listing test, which expects that node, must run
// before it.
uhid::Bench* bench = nullptr;
// Created in this order, so node numbers differ from the order the list must have.
enum Created : std::size_t { kKeyboard, kDecoy, kLocked, kSplit, kUnplugging };

// The enum value is the index into the bench, so Created and the role list in main must keep the
// same order.
std::string Node(Created which) { return bench->At(which).Record().node; }

api::DWORD Errno(int e) { return static_cast<api::DWORD>(e); }

// ApiResultLog needs a list to write to; this one drops each line, because only the returned text
// matters here.
std::string SystemText(std::uint32_t code) {
    struct Sink final : LogList {
        void AddItem(std::string_view) override {}
        int ListCount() const override { return 0; }
        void SetListIndex(int) override {}
    } sink;
    return ApiResultLog(sink, ApiSystemLookup()).SystemErrorText(code);
}

// The caller owns the handle and must close it. On failure the result is InvalidHandleValue() and
// GetLastError() holds the errno.
api::HANDLE Open(const std::string& path) {
    api::SECURITY_ATTRIBUTES security{12, 0, -1};
    return api::CreateFileA(path.c_str(), 0, 3, &security, 3, 0, nullptr);
}

std::vector<std::string> InterfacePaths() {
    api::GUID guid{};
    api::HidD_GetHidGuid(&guid);
    api::HDEVINFO set = api::SetupDiGetClassDevsA(&guid, nullptr, nullptr, 0x12);
    std::vector<std::string> paths;
    api::SP_DEVICE_INTERFACE_DATA data{};
    for (api::DWORD index = 0;; ++index) {
        data.cbSize = sizeof data;
        if (!api::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) break;
        api::DWORD required = 0;
        // Asks only for the size, so its failure is expected and ignored. The size counts the
        // 4-byte header, the path and its NUL: a path of 12 characters needs 17.
        api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        std::vector<char> buffer(required + 1, 0);
        // Sets the header's cbSize to 5 through its low byte alone. This relies on the zeroed
        // buffer and a little-endian machine, where the four bytes then read 05 00 00 00.
        buffer[0] = 5;
        api::SetupDiGetDeviceInterfaceDetailA(set, &data,
                                              reinterpret_cast<api::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data()),
                                              required, &required, nullptr);
        // The path follows the 4-byte cbSize and ends at its NUL.
        paths.emplace_back(buffer.data() + 4);
    }
    // Any refusal ends the loop, so this check is what tells the end of the list from a real
    // failure. It comes before the destroy call, which may replace the last error.
    EXPECT_EQ(api::GetLastError(), Errno(ENODATA));
    api::SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// The decoy (0x3000) comes before the keyboard (0x4000) though it was created later; the keyboard
// and the split device share their IDs, so the older goes first. The locked node is listed
// although this user cannot open it, so listing must not depend on opening.
TEST(HidrawOnKernel, ListsEveryCollectionByDeviceNotByNodeNumber) {
    EXPECT_EQ(InterfacePaths(),
              (std::vector<std::string>{Node(kLocked), Node(kDecoy), Node(kKeyboard), Node(kSplit) + "&col01",
                                        Node(kSplit) + "&col02", Node(kUnplugging)}));
}

TEST(HidrawOnKernel, ANodeTheUserMayNotOpenSaysPermissionDenied) {
    // Root is not held back by mode 0600: the open would succeed and the test would prove nothing.
    ASSERT_NE(geteuid(), 0u) << "the guest test must run as an ordinary user";
    EXPECT_EQ(Open(Node(kLocked)), api::InvalidHandleValue());
    EXPECT_EQ(api::GetLastError(), Errno(EACCES));
    EXPECT_EQ(SystemText(api::GetLastError()), "Permission denied");
}

// The kernel's hidraw_devinfo holds the IDs as signed 16-bit values, where 0xFFF0 reads as -16;
// they must come back unsigned.
TEST(HidrawOnKernel, AttributesAreTheDevicesIdsAsUnsignedWords) {
    struct Case {
        std::string path;
        std::uint16_t product;
    };
    const Case cases[] = {{Node(kKeyboard), 0x4000}, {Node(kDecoy), 0x3000}, {Node(kSplit) + "&col02", 0x4000}};
    for (const Case& c : cases) {
        api::HANDLE handle = Open(c.path);
        ASSERT_NE(handle, api::InvalidHandleValue()) << c.path << ": " << std::strerror(errno);
        // The version starts at 0xFFFF so that the 0 expected below can only come from the call.
        api::HIDD_ATTRIBUTES attributes{12, 0, 0, 0xFFFF};
        EXPECT_TRUE(api::HidD_GetAttributes(handle, &attributes)) << c.path;
        EXPECT_EQ(api::GetLastError(), 0u);
        EXPECT_EQ(attributes.VendorID, TargetVendorId) << c.path;
        EXPECT_EQ(attributes.ProductID, c.product) << c.path;
        EXPECT_EQ(attributes.VersionNumber, 0) << c.path << ": a virtual device has no USB version";
        EXPECT_TRUE(api::CloseHandle(handle));
    }
}

TEST(HidrawOnKernel, CapabilitiesAreThoseOfTheInterfacesOwnCollection) {
    struct Case {
        std::string path;
        int usage, usagePage, input, output, feature;
    };
    // The lengths count the report ID byte: 8 input bytes give 9, 1 output byte gives 2, 64
    // feature bytes give 65. 0 means the collection has no report of that kind. The split device
    // has its input and output in the first collection and its feature report in the second, so a
    // mix-up of the two shows.
    const Case cases[] = {
        {Node(kKeyboard), 6, 1, 9, 2, 65},
        {Node(kSplit) + "&col01", 6, 1, 9, 2, 0},
        {Node(kSplit) + "&col02", 1, 0xFF00, 0, 0, 65},
        {Node(kDecoy), 1, 0xFF00, 0, 0, 65},
    };
    for (const Case& c : cases) {
        api::HANDLE handle = Open(c.path);
        ASSERT_NE(handle, api::InvalidHandleValue()) << c.path;
        api::PHIDP_PREPARSED_DATA preparsed = nullptr;
        ASSERT_TRUE(api::HidD_GetPreparsedData(handle, &preparsed)) << c.path << ": " << std::strerror(errno);
        api::HIDP_CAPS caps{};
        EXPECT_EQ(api::HidP_GetCaps(preparsed, &caps), api::kHidpStatusSuccess);
        EXPECT_EQ((std::array<int, 5>{caps.Usage, caps.UsagePage, caps.InputReportByteLength,
                                      caps.OutputReportByteLength, caps.FeatureReportByteLength}),
                  (std::array<int, 5>{c.usage, c.usagePage, c.input, c.output, c.feature}))
            << c.path;
        EXPECT_TRUE(api::HidD_FreePreparsedData(preparsed));
        // Freed data is no longer the backend's: neither read nor freed again.
        EXPECT_FALSE(api::HidD_FreePreparsedData(preparsed));
        // The status type is signed and this code has its top bit set, hence the cast before
        // comparing.
        EXPECT_EQ(static_cast<std::uint32_t>(api::HidP_GetCaps(preparsed, &caps)), 0xC0110001u);
        EXPECT_TRUE(api::CloseHandle(handle));
    }

    // The mark is well formed and the node exists, so the open succeeds; that there is no third
    // collection shows only when its data is asked for.
    api::HANDLE beyond = Open(Node(kSplit) + "&col03");
    ASSERT_NE(beyond, api::InvalidHandleValue());
    api::PHIDP_PREPARSED_DATA preparsed = nullptr;
    EXPECT_FALSE(api::HidD_GetPreparsedData(beyond, &preparsed));
    EXPECT_EQ(api::GetLastError(), Errno(ENOENT));
    EXPECT_EQ(preparsed, nullptr);
    api::CloseHandle(beyond);
}

TEST(HidrawOnKernel, FeatureReportsReachTheKeyboardWithoutTheirReportId) {
    api::HANDLE handle = Open(Node(kKeyboard));
    ASSERT_NE(handle, api::InvalidHandleValue());
    ConfigReportBuffer request{};
    BuildWriteRequest(request, EncodeConfigByte(2, 0));
    EXPECT_TRUE(api::HidD_SetFeature(handle, request.data(), 65)) << std::strerror(errno);
    const uhid::DeviceRecord record = bench->At(kKeyboard).Record();
    EXPECT_EQ(record.config, 0x22);
    ASSERT_FALSE(record.setReports.empty());
    // The device gets 64 of the 65 bytes: byte 0 is the report ID, which is 0 for unnumbered
    // reports and is not passed on. Only the last report is compared, as others may have come
    // before it.
    EXPECT_EQ(record.setReports.back(), std::vector<std::uint8_t>(request.begin() + 1, request.end()));

    std::vector<std::uint8_t> answer(65, 0);
    EXPECT_TRUE(api::HidD_GetFeature(handle, answer.data(), 65)) << std::strerror(errno);
    std::vector<std::uint8_t> expected(65, 0);
    // Byte 3 is the configuration written above, so this read depends on that write. Byte 0 is the
    // report ID, and the 61 bytes after the answer stay zero.
    expected[1] = 0xB1, expected[2] = 0xFF, expected[3] = 0x22;
    EXPECT_EQ(answer, expected);

    // The kernel's own refusal of a report ID alone, and a device error from the decoy.
    EXPECT_FALSE(api::HidD_SetFeature(handle, request.data(), 1));
    EXPECT_EQ(api::GetLastError(), Errno(EINVAL));
    EXPECT_TRUE(api::CloseHandle(handle));
    api::HANDLE decoy = Open(Node(kDecoy));
    EXPECT_FALSE(api::HidD_GetFeature(decoy, answer.data(), 65));
    EXPECT_EQ(api::GetLastError(), Errno(EIO));
    EXPECT_EQ(SystemText(api::GetLastError()), "Input/output error");
    EXPECT_TRUE(api::CloseHandle(decoy));
}

TEST(HidrawOnKernel, AnUnpluggedKeyboardSaysNoSuchDevice) {
    const std::string node = Node(kUnplugging);
    // Opened before the unplug: an open descriptor outlives its node, so calls on it say ENODEV
    // and it can still be closed, while a new open by path finds no node and says ENOENT.
    api::HANDLE handle = Open(node);
    ASSERT_NE(handle, api::InvalidHandleValue());
    bench->At(kUnplugging).Unplug();
    std::uint8_t report[65] = {};
    EXPECT_FALSE(api::HidD_SetFeature(handle, report, 65));
    EXPECT_EQ(api::GetLastError(), Errno(ENODEV));
    EXPECT_EQ(SystemText(api::GetLastError()), "No such device");
    api::HIDD_ATTRIBUTES attributes{12, 0, 0, 0};
    EXPECT_FALSE(api::HidD_GetAttributes(handle, &attributes));
    EXPECT_EQ(api::GetLastError(), Errno(ENODEV));
    EXPECT_TRUE(api::CloseHandle(handle));
    EXPECT_EQ(Open(node), api::InvalidHandleValue());
    EXPECT_EQ(api::GetLastError(), Errno(ENOENT));
}

// Two opens of one node are two runs as far as the lock goes; /proc/locks names the holder of
// a lock on a node of devtmpfs as it does on a regular file.
TEST(HidrawOnKernel, TwoOpensOfOneKeyboardTakeItsLockInTurnAndTheHolderIsNamed) {
    using namespace std::chrono_literals;
    const std::string node = Node(kKeyboard);
    api::HANDLE first = Open(node);
    api::HANDLE second = Open(node);
    ASSERT_NE(first, api::InvalidHandleValue());
    ASSERT_NE(second, api::InvalidHandleValue());
    LockFailure why;
    std::optional<KeyboardLock> held = LockKeyboard(first, node, 0ms, why);
    ASSERT_TRUE(held) << LockFailureText(why);
    // The lock belongs to the open, not to the process, so the second handle is refused even here,
    // and the holder named is this very process.
    EXPECT_FALSE(LockKeyboard(second, node, 100ms, why));
    // The guest may have no user database: then the uid stands for the name.
    EXPECT_EQ(LockFailureText(why).rfind("in use by another program (pid " + std::to_string(getpid()) + ", user ", 0),
              0u)
        << LockFailureText(why);
    // The first handle stays open, so the second can succeed only if dropping the KeyboardLock
    // itself releases the lock.
    held.reset();
    EXPECT_TRUE(LockKeyboard(second, node, 0ms, why)) << LockFailureText(why);
    EXPECT_TRUE(api::CloseHandle(first));
    EXPECT_TRUE(api::CloseHandle(second));
}

}  // namespace
}  // namespace tessarin

// Creating the devices and changing their modes come before the drop to user 1000, which cannot be
// undone. Within the drop the user ID goes last, since without root the process may no longer
// change its groups.
int main(int argc, char** argv) {
    using namespace tessarin;
    testing::InitGoogleTest(&argc, argv);
    // Checked before any device is made, so that a run on another machine leaves nothing behind.
    if (access("/etc/tessarin-test-guest", F_OK) != 0) {
        std::fprintf(stderr, "hidraw_guest_test: runs only inside the test guest (tools/qemu)\n");
        return 2;
    }
    std::vector<uhid::DeviceSpec> specs;
    for (uhid::Role role :
         {uhid::Role::Keyboard, uhid::Role::Decoy, uhid::Role::Locked, uhid::Role::Split, uhid::Role::Unplugging})
        specs.push_back(uhid::MakeSpec(role, TargetVendorId));
    uhid::Bench devices(specs);
    if (!devices.Error().empty()) {
        std::fprintf(stderr, "hidraw_guest_test: %s\n", devices.Error().c_str());
        return 1;
    }
    for (const uhid::DeviceRecord& r : devices.Records())
        chmod(r.node.c_str(), r.role == uhid::Role::Locked ? 0600 : 0666);
    // The node permissions only mean something to an ordinary user.
    if (setgroups(0, nullptr) != 0 || setgid(1000) != 0 || setuid(1000) != 0) {
        std::perror("hidraw_guest_test: dropping to user 1000");
        return 1;
    }
    bench = &devices;
    return RUN_ALL_TESTS();
}
