// The sysfs texts the hidraw backend reads: what the kernel writes is read, and a truncated,
// overlong or foreign text is no value (never a wrapped or partial one).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/linux/sysfs_text.h"

namespace tessarin::hidraw {
namespace {

TEST(SysfsText, UniqAndUsbPort) {
    const std::pair<std::string, std::string> uniqs[] = {
        {"HID_ID=0003:0000FFF0:00004000\nHID_UNIQ=ZL-0042\nMODALIAS=hid:b0003\n", "ZL-0042"},
        {"HID_UNIQ=\n", ""},  // a device without a serial number
        {"HID_UNIQ=A1", "A1"},
        {"HID_NAME=HID_UNIQ=A1\n", ""},
        {"", ""},
        // A product name with a line break in it, as the kernel writes it: the real line comes last.
        {"HID_ID=0003:0000FFF0:00004000\nHID_NAME=evil\nHID_UNIQ=SN-SPOOFED\nHID_PHYS=usb-1/input0\nHID_UNIQ=ZL-7\n"
         "MODALIAS=hid:b0003\n",
         "ZL-7"},
        {"HID_NAME=evil\nHID_UNIQ=SN-SPOOFED\nHID_UNIQ=\nMODALIAS=hid:b0003\n", ""},
    };
    for (const auto& [text, uniq] : uniqs) EXPECT_EQ(UniqInUevent(text), uniq) << text;

    // A USB device's serial attribute is the whole file but its line end.
    const std::pair<std::string, std::string> serials[] = {
        {"ZL-0042\n", "ZL-0042"}, {"", ""}, {"a\nHID_UNIQ=b\n", "a\nHID_UNIQ=b"}, {"A1", "A1"}};
    for (const auto& [text, serial] : serials) EXPECT_EQ(SerialAttribute(text), serial) << text;
    EXPECT_EQ(UsbDeviceOf("/sys/devices/pci0000:00/usb3/3-1/3-1.4/3-1.4:1.1/0003:FFF0:4000.0011"),
              "/sys/devices/pci0000:00/usb3/3-1/3-1.4");
    EXPECT_EQ(UsbDeviceOf("/sys/devices/virtual/misc/uhid/0003:FFF0:4000.0003"), "");

    const std::pair<std::string, std::string> ports[] = {
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:FFF0:4000.0005", "1-2"},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4.2/3-1.4.2:1.1/0003:FFF0:4000.0011", "3-1.4.2"},
        {"/sys/devices/virtual/misc/uhid/0003:FFF0:4000.0003", ""},  // no USB parent
        {"/sys/devices/platform/i2c-1/1-0015/0018:04F3:2B7C.0001", ""},
        {"/sys/devices/x/1-2.:1.0/0003:FFF0:4000.0005", ""},
        {"/sys/devices/x/1-2:1/0003:FFF0:4000.0005", ""},
        {"0003:FFF0:4000.0005", ""},
    };
    for (const auto& [path, port] : ports) EXPECT_EQ(UsbPortOf(path), port) << path;
}

TEST(SysfsText, Uevent) {
    const struct {
        std::string text;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> ids;
    } cases[] = {
        {"DRIVER=hid-generic\nHID_ID=0003:0000FFF0:00004000\nHID_NAME=Keyboard\n", std::pair{0xFFF0, 0x4000}},
        {"HID_ID=0005:0000046D:0000B342", std::pair{0x046D, 0xB342}},  // no line end
        // The first line counts (the kernel's, written before any text of the device's own).
        {"HID_ID=0003:0001FFF0:00004000\nHID_ID=0003:0000FFF1:00000001\n", std::nullopt},
        {"HID_ID=0003:0000FFF0:00004000\nHID_NAME=x\nHID_ID=0003:0000FFF1:00000001\n", std::pair{0xFFF0, 0x4000}},
        {"HID_ID=0003:0000FFF0\n", std::nullopt},
        {"HID_ID=0003:0000FFF0:\n", std::nullopt},
        {"HID_ID=0003:00010000:00004000\n", std::nullopt},           // a vendor past 16 bits
        {"HID_ID=0003:1000000000000FFF0:00004000\n", std::nullopt},  // would wrap around
        {"HID_ID=0003:-FFF0:00004000\n", std::nullopt},
        {"HID_ID=0003:0x0FFF0:00004000\n", std::nullopt},
        {"HID_ID=0003:0000FFF0:00004000 trailing\n", std::nullopt},
        {" HID_ID=0003:0000FFF0:00004000\n", std::nullopt},
        {"HID_NAME=HID_ID=0003:0000FFF0:00004000\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ids = IdsInUevent(c.text);
        ASSERT_EQ(ids.has_value(), c.ids.has_value()) << c.text;
        if (!ids) continue;
        EXPECT_EQ(ids->VendorID, c.ids->first) << c.text;
        EXPECT_EQ(ids->ProductID, c.ids->second) << c.text;
        EXPECT_FALSE(ids->VersionNumber) << c.text;
    }
}

// These readers take the whole text with at most one line end, so a number followed by anything
// else is no value.
TEST(SysfsText, DeviceNumbersBcdDeviceAndInstance) {
    using Numbers = std::optional<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(DeviceNumbers("240:4\n"), Numbers(std::pair{240u, 4u}));
    // The largest device numbers of Linux: 12 bits of major and 20 bits of minor.
    EXPECT_EQ(DeviceNumbers("4095:1048575\n"), Numbers(std::pair{4095u, 1048575u}));
    for (const char* bad : {"240\n", ":4\n", "240:\n", "240:4\n\n", "240 :4", "-1:4", "99999999999:4", "240:4x"})
        EXPECT_EQ(DeviceNumbers(bad), std::nullopt) << bad;

    // The digits are hexadecimal without a prefix: 0102 is 0x0102. Four digits reach FFFF, so the
    // five of 10000 are refused.
    EXPECT_EQ(BcdDevice("0102\n"), std::optional<std::uint16_t>(0x0102));
    EXPECT_EQ(BcdDevice("ffff"), std::optional<std::uint16_t>(0xFFFF));
    for (const char* bad : {"", "\n", "10000\n", "0x10\n", "01 2\n", "zz\n"})
        EXPECT_EQ(BcdDevice(bad), std::nullopt) << bad;

    // The instance is the four hex digits after the last dot, in either case; three or five digits
    // give no value.
    EXPECT_EQ(HidDeviceInstance("0003:FFF0:4000.0007"), std::optional<std::uint32_t>(7));
    EXPECT_EQ(HidDeviceInstance("0003:FFF0:4000.00aF"), std::optional<std::uint32_t>(0xAF));
    // The sign in the last text matters because common number parsers accept one, and +007 has
    // four characters too.
    for (const char* bad : {"0003:FFF0:4000", "0003:FFF0:4000.007", "0003:FFF0:4000.00007", "x.00g7", ".+007"})
        EXPECT_EQ(HidDeviceInstance(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tessarin::hidraw
