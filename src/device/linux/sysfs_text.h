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

// A uevent is one KEY=value a line, but the kernel writes a device's own texts (HID_NAME,
// HID_PHYS, HID_UNIQ) unescaped, so a line break in a product name makes a line of its own.
// The kernel writes HID_ID before those texts and HID_UNIQ after the name and the phys, so the
// first HID_ID and the last HID_UNIQ line are the kernel's; a device's text cannot put one there.

// A HID device's uevent: the vendor and product of its first HID_ID=BUS:VENDOR:PRODUCT line
// (hex fields, vendor and product at most 0xFFFF); none when that line is not of this form.
// No version: the uevent carries none.
std::optional<InterfaceIds> IdsInUevent(std::string_view uevent);

// A HID device's uevent: the value of its last HID_UNIQ line, empty when there is none. For a
// HID device without a USB parent (uhid, Bluetooth, I2C); a USB device's serial number comes
// from its `serial` attribute (SerialAttribute).
std::string UniqInUevent(std::string_view uevent);

// A USB device's `serial` attribute: the device's serial string as it gave it, and one line end.
// The whole file is the value: a line break inside it is the device's own.
std::string SerialAttribute(std::string_view text);

// The sysfs path of the USB device that holds the HID device at `hidDevicePath`; empty for
// devices without a USB parent (the same ones that UsbPortOf gives no port).
std::string UsbDeviceOf(std::string_view hidDevicePath);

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

// The vendor and product of a HID device's name, BUS:VENDOR:PRODUCT.NNNN: the kernel makes the
// name from the same fields as the uevent's HID_ID, so the IDs are known from a listing alone.
std::optional<InterfaceIds> IdsOfHidDeviceName(std::string_view name);

// BUS:VENDOR:PRODUCT in hex (vendor and product at most 0xFFFF), the whole of `text`.
std::optional<InterfaceIds> IdsOfBusVendorProduct(std::string_view text);

}  // namespace tessarin::hidraw
