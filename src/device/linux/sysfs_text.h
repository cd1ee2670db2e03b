// The few sysfs files that the hidraw backend reads as text, parsed without touching the file
// system, so that any text (a driver's, a test's, a fuzzer's) can be tried on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "device/interface_identity.h"

namespace tessarin::hidraw {

// A HID device's uevent: the vendor and product of its first HID_ID=BUS:VENDOR:PRODUCT line
// (hex fields, vendor and product at most 0xFFFF). No version: the uevent carries none.
std::optional<InterfaceIds> IdsInUevent(std::string_view uevent);

// A HID device's uevent: the value of its HID_UNIQ line (a USB device's serial number), empty
// when there is none.
std::string UniqInUevent(std::string_view uevent);

// The USB port, "1-2.3", of a HID device at a sysfs device path: the name of the USB device
// whose interface ("1-2.3:1.0") holds the HID device. Empty for devices without a USB parent.
std::string UsbPortOf(std::string_view hidDevicePath);

// A `dev` file, "MAJOR:MINOR" in decimal and a line end.
std::optional<std::pair<unsigned, unsigned>> DeviceNumbers(std::string_view text);

// A USB device's `bcdDevice` file, hex and a line end.
std::optional<std::uint16_t> BcdDevice(std::string_view text);

// The kernel names a HID device BUS:VENDOR:PRODUCT.NNNN, NNNN the instance in hex; the
// instance, for a name of that form.
std::optional<std::uint32_t> HidDeviceInstance(std::string_view name);

}  // namespace tessarin::hidraw
