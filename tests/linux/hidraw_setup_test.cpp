// The hidraw backend's setup calls and handles against a sysfs tree of the test's own: the
// order of the interfaces, the collection marks, the Windows contract of the detail calls with
// errno in place of the Windows codes, and calls on handles the backend never gave out.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/cli/tessarinctl.h"

#include "device/api_declarations.h"
#include "device/device_operations.h"
#include "device/interface_identity.h"
#include "device/linux/hidraw_backend.h"
#include "device/target_identity.h"
#include "keyboard_descriptors.h"

// Every readlink and realpath of the program counted (std::filesystem::canonical resolves
// through realpath, whose own readlinks the C library makes out of sight): what a search costs
// in system calls is seen in a test.
namespace {
int gReadlinks = 0;
int gRealpaths = 0;
}  // namespace
extern "C" ssize_t readlink(const char* __restrict path, char* __restrict buffer, size_t size) noexcept {
    ++gReadlinks;
    return syscall(SYS_readlinkat, AT_FDCWD, path, buffer, size);
}
extern "C" char* realpath(const char* __restrict path, char* __restrict resolved) noexcept {
    ++gRealpaths;
    using Real = char* (*)(const char*, char*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "realpath"));
    return real(path, resolved);
}

// A keyboard behind a stand-in node (a link to /dev/null), served by the program's own ioctl
// while gKeyboard.on: the IDs and descriptor of the configurable keyboard, the answer 00 B1 FF
// 45 to every read, and a write request's HIDIOCSFEATURE failing with gKeyboard.writeError.
// Every other descriptor goes to the kernel.
namespace {
struct FakeKeyboard {
    bool on = false;
    std::vector<std::uint8_t> descriptor;
    int writeError = 0;
    int writes = 0;
};
FakeKeyboard gKeyboard;

bool IsStandIn(int fd) {
    struct stat st {
    }, null{};
    return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

int FakeIoctl(unsigned long request, void* arg) {
    const auto length = static_cast<std::size_t>(_IOC_SIZE(request));
    switch (_IOC_NR(request)) {
    case _IOC_NR(HIDIOCGRDESCSIZE):
        *static_cast<int*>(arg) = static_cast<int>(gKeyboard.descriptor.size());
        return 0;
    case _IOC_NR(HIDIOCGRDESC): {
        auto* descriptor = static_cast<hidraw_report_descriptor*>(arg);
        std::memcpy(descriptor->value, gKeyboard.descriptor.data(), gKeyboard.descriptor.size());
        return 0;
    }
    case _IOC_NR(HIDIOCGRAWINFO):
        *static_cast<hidraw_devinfo*>(arg) = {3, static_cast<__s16>(tessarin::TargetVendorId),
                                              static_cast<__s16>(tessarin::TargetProductId)};
        return 0;
    case _IOC_NR(HIDIOCGRAWUNIQ(0)):
        std::memset(arg, 0, length);
        return 0;
    case _IOC_NR(HIDIOCGFEATURE(0)): {
        const std::uint8_t answer[] = {0x00, 0xB1, 0xFF, 0x45};
        std::memset(arg, 0, length);
        std::memcpy(arg, answer, std::min(length, sizeof answer));
        return static_cast<int>(length);
    }
    case _IOC_NR(HIDIOCSFEATURE(0)):
        if (length > 1 && static_cast<const std::uint8_t*>(arg)[1] == 0xA1) {
            ++gKeyboard.writes;
            if (gKeyboard.writeError != 0) {
                errno = gKeyboard.writeError;
                return -1;
            }
        }
        return static_cast<int>(length);
    default:
        errno = ENOTTY;
        return -1;
    }
}
}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (gKeyboard.on && _IOC_TYPE(request) == 'H' && IsStandIn(fd)) return FakeIoctl(request, arg);
    return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}

namespace tessarin {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> kOneCollection = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0};
const std::vector<std::uint8_t> kTwoCollections = {0x09, 0x01, 0xA1, 0x01, 0xC0, 0x09, 0x02, 0xA1, 0x01, 0xC0};
const std::vector<std::uint8_t> kMalformed = {0xA1, 0x01};

class HidrawSetupTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("hidraw-setup-" + std::to_string(getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "sys" / "class" / "hidraw");
        fs::create_directories(root_ / "sys" / "bus" / "hid" / "devices");
        fs::create_directories(root_ / "dev");
        // Node numbers follow creation order; the order of the list must not.
        AddNode("hidraw0", "devices/virtual/misc/uhid/0003:FFF0:4000.0003", kOneCollection);
        AddNode("hidraw1", "devices/virtual/misc/uhid/0003:FFF0:3000.0001", kMalformed);
        AddNode("hidraw5", "devices/virtual/misc/uhid/0003:FFF0:4000.0002", kOneCollection);
        AddNode("hidraw7", "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0001:0002.0005", kTwoCollections);
        fs::create_directories(root_ / "sys" / "class" / "hidraw" / "hidrawX");
        hidraw::SetSystemRoots({(root_ / "sys").string(), (root_ / "dev").string()});
    }
    void TearDown() override {
        hidraw::SetSystemRoots({});
        fs::remove_all(root_);
    }

    void AddNode(const std::string& name, const std::string& device, const std::vector<std::uint8_t>& descriptor) {
        const fs::path dir = root_ / "sys" / device;
        fs::create_directories(dir);
        std::ofstream(dir / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
        // As the kernel lays it out: the class entry is a link to the node's own directory
        // below its HID device, and that directory's "device" links back up.
        const fs::path node = dir / "hidraw" / name;
        fs::create_directories(node);
        fs::create_directory_symlink("../..", node / "device");
        fs::create_directory_symlink(fs::path("../..") / device / "hidraw" / name,
                                     root_ / "sys" / "class" / "hidraw" / name);
        // The bus lists every HID device by its name, BUS:VENDOR:PRODUCT.NNNN.
        const fs::path listed = root_ / "sys" / "bus" / "hid" / "devices" / fs::path(device).filename();
        if (!fs::exists(fs::symlink_status(listed)))
            fs::create_directory_symlink(fs::path("../../..") / device, listed);
        // The uevent names the IDs again, as the kernel writes it.
        const std::string hidName = fs::path(device).filename().string();
        std::ofstream(dir / "uevent") << "HID_ID=" << hidName.substr(0, hidName.rfind('.')) << "\nHID_NAME=x\n";
    }

    // /sys/dev/char/245:NUMBER is the node's class device; its "device" is the HID device.
    void AddCharDevice(const std::string& number, const fs::path& hidDevice) {
        const fs::path node = hidDevice / "hidraw" / ("node" + number);
        fs::create_directories(node);
        fs::create_directory_symlink(hidDevice, node / "device");
        fs::create_directories(root_ / "sys" / "dev" / "char");
        fs::create_directory_symlink(node, root_ / "sys" / "dev" / "char" / ("245:" + number));
    }

    std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

    // The device path of every interface, read with the calls as the search makes them.
    std::vector<std::string> Paths() {
        api::GUID guid{};
        api::HidD_GetHidGuid(&guid);
        api::HDEVINFO set = api::SetupDiGetClassDevsA(&guid, nullptr, nullptr, 0x12);
        EXPECT_NE(set, api::InvalidHandleValue());
        std::vector<std::string> paths;
        api::SP_DEVICE_INTERFACE_DATA data{};
        for (api::DWORD index = 0;; ++index) {
            data.cbSize = sizeof data;
            if (!api::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) break;
            EXPECT_EQ(data.Flags, 1u);
            EXPECT_EQ(std::memcmp(&data.InterfaceClassGuid, &guid, sizeof guid), 0);
            paths.push_back(DetailPath(set, data));
        }
        EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(ENODATA));
        EXPECT_TRUE(api::SetupDiDestroyDeviceInfoList(set));
        return paths;
    }

    static std::string DetailPath(api::HDEVINFO set, api::SP_DEVICE_INTERFACE_DATA& data) {
        api::DWORD required = 0;
        EXPECT_FALSE(api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
        EXPECT_EQ(api::GetLastError(), api::InsufficientBufferError());
        std::vector<char> buffer(required, 0);
        const api::DWORD cbSize = 5;
        std::memcpy(buffer.data(), &cbSize, 4);
        EXPECT_TRUE(api::SetupDiGetDeviceInterfaceDetailA(
            set, &data, reinterpret_cast<api::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data()), required, &required,
            nullptr));
        const std::string path(buffer.data() + 4);
        EXPECT_EQ(required, 4 + path.size() + 1);
        return path;
    }

    fs::path root_;
};

TEST_F(HidrawSetupTest, ListsOneInterfacePerCollectionInDeviceOrder) {
    // USB port path first; then the virtual devices by IDs, the older of two alike first; the
    // malformed descriptor still gives its node one interface.
    EXPECT_EQ(Paths(), (std::vector<std::string>{Dev("hidraw7&col01"), Dev("hidraw7&col02"), Dev("hidraw1"),
                                                 Dev("hidraw5"), Dev("hidraw0")}));
}

TEST_F(HidrawSetupTest, NoHidrawClassIsAnEmptySet) {
    fs::remove_all(root_ / "sys" / "class");
    EXPECT_TRUE(Paths().empty());
}

TEST_F(HidrawSetupTest, DetailCallsKeepTheWindowsContract) {
    api::GUID guid{};
    api::HidD_GetHidGuid(&guid);
    api::HDEVINFO set = api::SetupDiGetClassDevsA(&guid, nullptr, nullptr, 0x12);
    api::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = 27;
    EXPECT_FALSE(api::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EINVAL));
    data.cbSize = sizeof data;
    ASSERT_TRUE(api::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 2, &data));
    EXPECT_EQ(api::GetLastError(), 0u);

    const std::string path = Dev("hidraw1");
    const api::DWORD required = static_cast<api::DWORD>(4 + path.size() + 1);
    struct Fill {
        const char* what;
        api::DWORD cbSize;
        api::DWORD size;
        bool ok;
        int error;
    };
    const Fill fills[] = {
        {"exact size", 5, required, true, 0},
        {"one byte short", 5, required - 1, false, ENOBUFS},
        {"wrong cbSize", 8, required, false, EINVAL},
        {"smaller than the header", 5, 4, false, EINVAL},
    };
    for (const Fill& f : fills) {
        // Guard bytes after the size given: never written, whatever the outcome.
        std::vector<std::uint8_t> buffer(required + 8, 0xEE);
        std::memcpy(buffer.data(), &f.cbSize, 4);
        api::DWORD reported = 0;
        const api::BOOL ok = api::SetupDiGetDeviceInterfaceDetailA(
            set, &data, reinterpret_cast<api::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data()), f.size, &reported,
            nullptr);
        EXPECT_EQ(ok != 0, f.ok) << f.what;
        EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(f.error)) << f.what;
        for (std::size_t k = f.size; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0xEE) << f.what << ": byte " << k;
        if (f.ok) {
            EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()) + 4, path.c_str());
        }
    }

    api::DWORD reported = 0;
    EXPECT_FALSE(api::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 5, &data));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(ENODATA));
    EXPECT_TRUE(api::SetupDiDestroyDeviceInfoList(set));
    // The set is gone: every call on it says so, and nothing is read from it.
    EXPECT_FALSE(api::SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EBADF));
    EXPECT_FALSE(api::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EBADF));
    EXPECT_FALSE(api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &reported, nullptr));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EBADF));
    EXPECT_FALSE(api::SetupDiEnumDeviceInterfaces(api::InvalidHandleValue(), nullptr, &guid, 0, &data));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EBADF));
}

TEST_F(HidrawSetupTest, VersionIsTheUsbDevicesBcdDeviceWhereThereIsOne) {
    const fs::path sys = root_ / "sys";
    const fs::path usbDevice = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    std::ofstream(usbDevice / "bcdDevice") << "0110\n";
    std::ofstream(usbDevice.parent_path() / "bcdDevice") << "0601\n";  // the root hub: never reached
    AddCharDevice("7", usbDevice / "1-2:1.0/0003:0001:0002.0005");
    AddCharDevice("0", sys / "devices/virtual/misc/uhid/0003:FFF0:4000.0003");
    const hidraw::SystemRoots& roots = hidraw::CurrentSystemRoots();
    EXPECT_EQ(hidraw::UsbVersion(makedev(245, 7), roots), 0x0110);
    EXPECT_EQ(hidraw::UsbVersion(makedev(245, 0), roots), 0);
    EXPECT_EQ(hidraw::UsbVersion(makedev(245, 9), roots), 0);
}

// With 64 nodes (the most the kernel makes) behind two hubs, the list costs one readlink a node,
// and a node's port and serial number one more.
TEST_F(HidrawSetupTest, OneReadlinkPerNode) {
    fs::remove_all(root_ / "sys" / "class" / "hidraw");
    fs::create_directories(root_ / "sys" / "class" / "hidraw");
    for (int n = 0; n < 64; ++n)
        AddNode("hidraw" + std::to_string(n),
                "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3." + std::to_string(n % 7 + 1) +
                    ":1.0/0003:FFF0:4000." + std::to_string(1000 + n),
                kOneCollection);
    gReadlinks = gRealpaths = 0;
    EXPECT_EQ(hidraw::ListInterfaces(hidraw::CurrentSystemRoots()).interfaces.size(), 64u);
    EXPECT_EQ(gReadlinks, 64);
    gReadlinks = 0;
    EXPECT_EQ(InterfaceLocationOf(Dev("hidraw9")).port, "1-2.3.3");
    EXPECT_EQ(gReadlinks, 1);
    EXPECT_EQ(gRealpaths, 0);
}

// The keyboard's interfaces come from the bus's list of names: of the other devices nothing
// else is read, and no node is opened; a node's collections keep their marks and records.
TEST_F(HidrawSetupTest, ListsTheInterfacesOfOneIdFromTheDevicesNamesAlone) {
    const hidraw::SystemRoots& roots = hidraw::CurrentSystemRoots();
    gReadlinks = gRealpaths = 0;
    const hidraw::InterfacesWithIdsList keyboards = hidraw::ListInterfacesWithIds(roots, 0xFFF0, 0x4000);
    ASSERT_EQ(keyboards.interfaces.size(), 2u);
    EXPECT_EQ(keyboards.interfaces[0].devicePath, Dev("hidraw5"));
    EXPECT_EQ(keyboards.interfaces[1].devicePath, Dev("hidraw0"));
    EXPECT_EQ(keyboards.interfaces[1].node, Dev("hidraw0"));
    ASSERT_TRUE(keyboards.interfaces[0].caps);
    EXPECT_EQ(keyboards.interfaces[0].caps->UsagePage, 0xFF00);
    EXPECT_EQ(keyboards.others, 2u);
    EXPECT_EQ(keyboards.error, 0);
    EXPECT_EQ(gReadlinks, 2);
    EXPECT_EQ(gRealpaths, 0);

    const hidraw::InterfacesWithIdsList two = hidraw::ListInterfacesWithIds(roots, 0x0001, 0x0002);
    ASSERT_EQ(two.interfaces.size(), 2u);
    EXPECT_EQ(two.interfaces[0].devicePath, Dev("hidraw7&col01"));
    EXPECT_EQ(two.interfaces[1].devicePath, Dev("hidraw7&col02"));
    EXPECT_EQ(two.interfaces[1].node, Dev("hidraw7"));
    ASSERT_TRUE(two.interfaces[1].caps);
    EXPECT_EQ(two.interfaces[1].caps->Usage, 2);

    // A malformed descriptor: one interface, no record.
    const hidraw::InterfacesWithIdsList malformed = hidraw::ListInterfacesWithIds(roots, 0xFFF0, 0x3000);
    ASSERT_EQ(malformed.interfaces.size(), 1u);
    EXPECT_FALSE(malformed.interfaces[0].caps);

    // A HID device without a hidraw node has no interface; no HID bus at all is no error.
    fs::remove_all(root_ / "sys" / "devices/virtual/misc/uhid/0003:FFF0:4000.0002/hidraw");
    EXPECT_EQ(hidraw::ListInterfacesWithIds(roots, 0xFFF0, 0x4000).interfaces.size(), 1u);
    fs::remove_all(root_ / "sys" / "bus");
    const hidraw::InterfacesWithIdsList none = hidraw::ListInterfacesWithIds(roots, 0xFFF0, 0x4000);
    EXPECT_TRUE(none.interfaces.empty());
    EXPECT_EQ(none.error, 0);
}

// 63 other devices beside the keyboard cost the listing nothing but their names.
TEST_F(HidrawSetupTest, OtherDevicesCostTheListingNothing) {
    for (int n = 0; n < 63; ++n)
        AddNode("hidraw" + std::to_string(10 + n),
                "devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1." + std::to_string(n) + "/0003:FFF1:0001." +
                    std::to_string(2000 + n),
                kOneCollection);
    gReadlinks = 0;
    const hidraw::InterfacesWithIdsList list =
        hidraw::ListInterfacesWithIds(hidraw::CurrentSystemRoots(), 0x0001, 0x0002);
    EXPECT_EQ(list.interfaces.size(), 2u);
    EXPECT_EQ(list.others, 66u);
    EXPECT_EQ(gReadlinks, 1);
}

// A keyboard whose node the user may not open is one keyboard however many collections it has
// (its descriptor is read from sysfs): status 4 at its configuration collection's path; two
// such are two keyboards. The log says what was listed, and no other device is opened.
TEST_F(HidrawSetupTest, AKeyboardThatDoesNotOpenIsOneKeyboardOfItsCollections) {
    const auto addKeyboard = [&](const std::string& node, const std::string& port, int instance) {
        char name[32];
        std::snprintf(name, sizeof name, "0003:%04X:%04X.%04X", TargetVendorId, TargetProductId, instance);
        AddNode(node, "devices/pci0000:00/0000:00:14.0/usb1/" + port + "/" + port + ":1.0/" + name,
                descriptors::Hex(descriptors::kBootKeyboard + " 06 00 FF 09 01 A1 01 " + descriptors::kVendorFeature +
                                 "C0"));
    };
    addKeyboard("hidraw3", "1-4", 9);
    const auto run = [&](std::vector<std::string> args, std::string& out) {
        std::ostringstream output, errors;
        const int status = cli::RunTessarinctl(args, ApiSystemLookup(), output, errors);
        out = output.str() + errors.str();
        return status;
    };
    const std::string log = (root_ / "run.log").string();
    std::string out;
    EXPECT_EQ(run({"read", "--log", log}, out), 4) << out;
    EXPECT_NE(out.find(Dev("hidraw3&col02") + "  port 1-4"), std::string::npos) << out;
    EXPECT_NE(out.find("cannot be opened"), std::string::npos) << out;
    std::ifstream logFile(log);
    const std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(logText.find("Interfaces with the keyboard's IDs in " + (root_ / "sys").string() + "/bus/hid/devices"),
              std::string::npos)
        << logText;
    EXPECT_EQ(logText.find("hidraw7"), std::string::npos) << logText;

    addKeyboard("hidraw4", "1-5", 10);
    EXPECT_EQ(run({"read"}, out), 5) << out;
    EXPECT_NE(out.find("2 keyboards are attached"), std::string::npos) << out;
    EXPECT_EQ(run({"read", "--all"}, out), 4) << out;
    EXPECT_EQ(run({"read", "--device", "port:1-5"}, out), 4) << out;
}

// The ioctl cannot hand out a descriptor of 4096 bytes; the HID device's sysfs file can.
TEST_F(HidrawSetupTest, ReadsTheWholeDescriptorFromSysfs) {
    const fs::path hidDevice = root_ / "sys" / "devices/virtual/misc/uhid/0003:FFF0:4000.0003";
    AddCharDevice("0", hidDevice);
    const hidraw::SystemRoots& roots = hidraw::CurrentSystemRoots();
    const auto write = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<std::uint8_t>(k * 7);
        std::ofstream(hidDevice / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
        return bytes;
    };
    std::vector<std::uint8_t> read;
    const std::vector<std::uint8_t> largest = write(4096);
    EXPECT_EQ(hidraw::ReadSysfsDescriptor(makedev(245, 0), roots, read), 0);
    EXPECT_EQ(read, largest);
    // A longer file gives one byte more than any descriptor, for the parser to refuse.
    const std::vector<std::uint8_t> longer = write(5000);
    EXPECT_EQ(hidraw::ReadSysfsDescriptor(makedev(245, 0), roots, read), 0);
    EXPECT_EQ(read, std::vector<std::uint8_t>(longer.begin(), longer.begin() + 4097));
    EXPECT_EQ(hidraw::ReadSysfsDescriptor(makedev(245, 3), roots, read), ENOENT);
    EXPECT_TRUE(read.empty());
}

TEST_F(HidrawSetupTest, ParsesOnlyItsOwnDevicePaths) {
    const std::string dev = (root_ / "dev").string();
    struct PathCase {
        std::string path;
        bool valid;
        std::string node;
        std::size_t collection;
    };
    const PathCase cases[] = {
        {dev + "/hidraw3", true, dev + "/hidraw3", 0},
        {dev + "/hidraw3&col01", true, dev + "/hidraw3", 0},
        {dev + "/hidraw12&col10", true, dev + "/hidraw12", 9},
        {dev + "/hidraw3&col00", false, "", 0},
        {dev + "/hidraw3&col2", false, "", 0},
        {dev + "/hidraw3&colxx", false, "", 0},
        {dev + "/hidraw3&", false, "", 0},
        {dev + "/hidraw", false, "", 0},
        {dev + "/hidraw-1", false, "", 0},
        {dev + "/hidraw3/../../etc/passwd", false, "", 0},
        {dev + "/tty0", false, "", 0},
        {"/etc/passwd", false, "", 0},
        {"", false, "", 0},
    };
    for (const PathCase& c : cases) {
        const auto parsed = hidraw::ParseDevicePath(c.path, hidraw::CurrentSystemRoots());
        ASSERT_EQ(parsed.has_value(), c.valid) << c.path;
        if (!parsed) continue;
        EXPECT_EQ(parsed->node, c.node) << c.path;
        EXPECT_EQ(parsed->collection, c.collection) << c.path;
    }
}

// The node is a stand-in character device without hidraw's ioctls: the handle's life and the
// open mode can be seen, the HID calls fail with the kernel's errno.
TEST_F(HidrawSetupTest, HandlesAreTheBackendsOwnDescriptors) {
    fs::create_symlink("/dev/null", root_ / "dev" / "hidraw9");
    api::SECURITY_ATTRIBUTES security{12, 0, -1};
    api::HANDLE handle = api::CreateFileA(Dev("hidraw9").c_str(), 0, 3, &security, 3, 0, nullptr);
    ASSERT_NE(handle, api::InvalidHandleValue());
    EXPECT_EQ(api::GetLastError(), 0u);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
    EXPECT_GE(fd, 3);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, 3);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    api::HIDD_ATTRIBUTES attributes{12, 0x1111, 0x2222, 0x3333};
    EXPECT_FALSE(api::HidD_GetAttributes(handle, &attributes));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(ENOTTY));
    EXPECT_EQ(attributes.VendorID, 0x1111);  // untouched on failure
    std::uint8_t report[65] = {};
    EXPECT_FALSE(api::HidD_SetFeature(handle, report, 0));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EINVAL));
    EXPECT_FALSE(api::HidD_GetFeature(handle, report, sizeof report));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(ENOTTY));

    EXPECT_TRUE(api::CloseHandle(handle));
    EXPECT_EQ(api::GetLastError(), 0u);
    EXPECT_FALSE(api::CloseHandle(handle));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EBADF));
    EXPECT_FALSE(api::HidD_SetFeature(handle, report, sizeof report));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EBADF));
}

TEST_F(HidrawSetupTest, RefusesWhatItDidNotHandOut) {
    // Paths outside the backend's form are not opened at all.
    EXPECT_EQ(api::CreateFileA("/etc/passwd", 0, 3, nullptr, 3, 0, nullptr), api::InvalidHandleValue());
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(ENOENT));
    EXPECT_EQ(api::CreateFileA(Dev("hidraw4").c_str(), 0, 3, nullptr, 3, 0, nullptr), api::InvalidHandleValue());
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(ENOENT));

    // Descriptors 0 to 2 were never handed out: neither closed nor used.
    for (std::intptr_t fd : {0, 1, 2}) {
        const auto handle = reinterpret_cast<api::HANDLE>(fd);
        EXPECT_FALSE(api::CloseHandle(handle));
        EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EBADF));
        EXPECT_NE(fcntl(static_cast<int>(fd), F_GETFD), -1) << "descriptor " << fd << " was closed";
    }
    api::HIDD_ATTRIBUTES attributes{12, 0, 0, 0};
    EXPECT_FALSE(api::HidD_GetAttributes(api::InvalidHandleValue(), &attributes));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EBADF));
    api::PHIDP_PREPARSED_DATA preparsed = nullptr;
    EXPECT_FALSE(api::HidD_GetPreparsedData(api::InvalidHandleValue(), &preparsed));
    EXPECT_EQ(preparsed, nullptr);

    api::HIDP_CAPS caps{};
    auto* bogus = reinterpret_cast<api::PHIDP_PREPARSED_DATA>(&caps);
    EXPECT_EQ(static_cast<std::uint32_t>(api::HidP_GetCaps(bogus, &caps)), 0xC0110001u);
    EXPECT_FALSE(api::HidD_FreePreparsedData(bogus));
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(EINVAL));
}

// A write request that the kernel failed is "could not be sent" only for an errno that proves
// nothing left (the descriptor, the arguments, the access); for every other one, an errno of
// no list included, it may have reached the keyboard: USB control transfers fail after their
// data stage (EPROTO, EILSEQ, ETIME, ESHUTDOWN, ECONNRESET, EIO, ENODEV, ETIMEDOUT, EPIPE).
TEST_F(HidrawSetupTest, OnlyARefusedWriteSaysNothingWasSent) {
    char name[32];
    std::snprintf(name, sizeof name, "0003:%04X:%04X.0009", TargetVendorId, TargetProductId);
    gKeyboard.descriptor = descriptors::Hex(descriptors::kConfigurableKeyboard);
    AddNode("hidraw3", std::string("devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/") + name, gKeyboard.descriptor);
    fs::create_symlink("/dev/null", root_ / "dev" / "hidraw3");
    struct Case {
        int error;
        bool refused;
    };
    const Case cases[] = {{EBADF, true},       {EINVAL, true},  {EFAULT, true},  {ENOTTY, true},     {EACCES, true},
                          {EPERM, true},       {EPROTO, false}, {EILSEQ, false}, {ETIME, false},     {ESHUTDOWN, false},
                          {ECONNRESET, false}, {EIO, false},    {ENODEV, false}, {ETIMEDOUT, false}, {EPIPE, false},
                          {EOVERFLOW, false},  {4000, false}};
    struct Served {
        Served() { gKeyboard.on = true; }
        ~Served() { gKeyboard = {}; }
    } served;
    for (const Case& c : cases) {
        SCOPED_TRACE("errno " + std::to_string(c.error));
        gKeyboard.writeError = c.error;
        gKeyboard.writes = 0;
        std::ostringstream output, errors;
        const int status = cli::RunTessarinctl({"write", "--model", "ZL-A1", "--host", "Linux", "--json"},
                                               ApiSystemLookup(), output, errors);
        EXPECT_EQ(status, 1) << output.str() << errors.str();
        EXPECT_EQ(gKeyboard.writes, 1);
        const auto printed = nlohmann::json::parse(output.str(), nullptr, false);
        ASSERT_TRUE(printed.contains("keyboards")) << output.str();
        const auto& k = printed["keyboards"][0];
        const std::string error = k.value("error", "");
        const std::string text = std::strerror(c.error);
        if (c.refused) {
            EXPECT_EQ(error, "the write request could not be sent: " + text + "; replug the keyboard and retry");
            EXPECT_EQ(k["changed"], false);
        } else {
            EXPECT_EQ(error, "the write may have reached the keyboard; run `tessarinctl read` (the send failed: " +
                                 text + ")");
            EXPECT_TRUE(k["changed"].is_null());
            EXPECT_TRUE(k["config"].is_null());
        }
    }
}

TEST(HidrawMessages, AreTheCLibraryTextsCutAsTheLogCutsThem) {
    char buffer[128];
    errno = EIO;
    EXPECT_EQ(api::FormatMessageA(0x1200, nullptr, 0, 0, buffer, sizeof buffer, nullptr), 9u);
    EXPECT_STREQ(buffer, "Success\r\n");
    EXPECT_EQ(errno, EIO) << "a successful lookup leaves errno alone";
    api::GUID guid{};
    api::HidD_GetHidGuid(&guid);
    EXPECT_EQ(errno, EIO);

    // "Permission denied" and CR LF need 20 bytes with the NUL.
    EXPECT_EQ(api::FormatMessageA(0x1200, nullptr, EACCES, 0, buffer, 19, nullptr), 0u);
    EXPECT_EQ(api::GetLastError(), static_cast<api::DWORD>(ERANGE));
    EXPECT_EQ(api::FormatMessageA(0x1200, nullptr, EACCES, 0, buffer, 20, nullptr), 19u);

    struct Lines final : LogList {
        std::vector<std::string> items;
        void AddItem(std::string_view line) override { items.emplace_back(line); }
        int ListCount() const override { return static_cast<int>(items.size()); }
        void SetListIndex(int) override {}
    } lines;
    ApiResultLog log(lines, ApiSystemLookup());
    const std::pair<int, const char*> texts[] = {
        {EACCES, "Permission denied"},          {ENOENT, "No such file or directory"}, {ENODEV, "No such device"},
        {ENOBUFS, "No buffer space available"}, {ENODATA, "No data available"},        {0, "Success"},
    };
    for (const auto& [code, text] : texts) EXPECT_EQ(log.SystemErrorText(static_cast<std::uint32_t>(code)), text);
}

}  // namespace
}  // namespace tessarin
