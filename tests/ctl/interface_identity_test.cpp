// The IDs of an interface that cannot be opened: read from a Windows interface path, and from
// a sysfs tree of the test's own as the hidraw backend reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "device/interface_identity.h"
#ifdef TESSARIN_TEST_HIDRAW
#include "device/linux/hidraw_backend.h"
#endif

namespace tessarin {
namespace {

// Checks that vendor and product IDs can be found for an interface without opening it. A table of
// Windows interface paths goes through the path parser, each path paired with the IDs expected or
// with nullopt where it must yield none. The hidraw part builds a small sysfs tree in the temp
// directory, points the backend's roots at it and asks for the identity and location of a node.
// Those roots outlive a single call, so they are set before the queries and reset before the tree
// is deleted.
struct PathCase {
    const char* path;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> ids;
};

TEST(WindowsInterfacePath, CarriesTheIds) {
    const PathCase cases[] = {
        {"\\\\?\\hid#vid_fff0&pid_4000&mi_01#8&1f9a3b2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         std::pair<std::uint16_t, std::uint16_t>{0xFFF0, 0x4000}},
        {"\\\\?\\HID#VID_845E&PID_0002#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         std::pair<std::uint16_t, std::uint16_t>{0x845E, 0x0002}},
        {"\\\\?\\hid#vid_fff0#x", std::nullopt},           // no product
        {"\\\\?\\hid#vid_ff&pid_4000#x", std::nullopt},    // a vendor of two digits
        {"\\\\?\\hid#vid_fffg&pid_4000#x", std::nullopt},  // not hex
        {"\\\\?\\hid#vid_fff0&pid_40", std::nullopt},      // cut short
        {"", std::nullopt},
    };
    for (const PathCase& c : cases) {
        const auto ids = IdsInWindowsInterfacePath(c.path);
        // Presence is asserted before the values: a mismatch ends the test here, so the reads
        // through c.ids below happen only when both sides hold a pair.
        ASSERT_EQ(ids.has_value(), c.ids.has_value()) << c.path;
        if (!ids) continue;
        EXPECT_EQ(ids->VendorID, c.ids->first) << c.path;
        EXPECT_EQ(ids->ProductID, c.ids->second) << c.path;
        EXPECT_FALSE(ids->VersionNumber) << "a path carries no version";
    }
}

#ifdef TESSARIN_TEST_HIDRAW
namespace fs = std::filesystem;

TEST(HidrawIdentity, ReadsTheUeventOfTheNodesHidDevice) {
    const fs::path root = fs::temp_directory_path() / ("hidraw-identity-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path usb = root / "sys/devices/pci0000:00/usb1/1-2";
    const fs::path hid = usb / "1-2:1.1/0003:FFF0:4000.0007";
    fs::create_directories(hid);
    std::ofstream(usb / "bcdDevice") << "0102\n";
    std::ofstream(usb / "serial") << "ZL-0042\n";
    // A product name that holds a line of its own: the serial is still the device's.
    std::ofstream(hid / "uevent") << "DRIVER=hid-generic\nHID_ID=0003:0000FFF0:00004000\nHID_NAME=evil\n"
                                     "HID_UNIQ=SN-SPOOFED\nHID_PHYS=usb-1/input1\nHID_UNIQ=ZL-0042\n";
    // The class entry and the char device both link to the node's directory below its HID device.
    fs::create_directories(hid / "hidraw/hidraw4");
    fs::create_directory_symlink("../..", hid / "hidraw/hidraw4/device");
    std::ofstream(hid / "hidraw/hidraw4/dev") << "240:4\n";
    fs::create_directories(root / "sys/class/hidraw");
    fs::create_directory_symlink("../../devices/pci0000:00/usb1/1-2/1-2:1.1/0003:FFF0:4000.0007/hidraw/hidraw4",
                                 root / "sys/class/hidraw/hidraw4");
    fs::create_directories(root / "sys/dev/char");
    fs::create_directory_symlink(hid / "hidraw/hidraw4", root / "sys/dev/char/240:4");
    fs::create_directories(root / "dev");
    hidraw::SetSystemRoots({(root / "sys").string(), (root / "dev").string()});

    const auto ids = InterfaceIdentity((root / "dev/hidraw4&col02").string());
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->VendorID, 0xFFF0);
    EXPECT_EQ(ids->ProductID, 0x4000);
    EXPECT_EQ(ids->VersionNumber, std::optional<std::uint16_t>(0x0102));
    const InterfaceLocation location = InterfaceLocationOf((root / "dev/hidraw4&col02").string());
    EXPECT_EQ(location.serial, "ZL-0042");
    EXPECT_EQ(location.port, "1-2");
    // A USB device without a serial string has none, whatever its uevent holds.
    fs::remove(usb / "serial");
    EXPECT_EQ(InterfaceLocationOf((root / "dev/hidraw4").string()).serial, "");
    EXPECT_EQ(InterfaceLocationOf((root / "dev/hidraw5").string()).port, "") << "no such node";
    EXPECT_FALSE(InterfaceIdentity((root / "dev/hidraw5").string())) << "no such node";
    EXPECT_FALSE(InterfaceIdentity("/elsewhere/hidraw4")) << "not a path of this backend";
    EXPECT_NE(OpenRemedy((root / "dev/hidraw5").string()).find("udevadm control --reload-rules"), std::string::npos);

    hidraw::SetSystemRoots({});
    fs::remove_all(root);
}
#endif

}  // namespace
}  // namespace tessarin
