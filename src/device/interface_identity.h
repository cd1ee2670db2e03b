// What the platform says about a HID interface without opening it: its USB IDs, so that a
// keyboard the user may not open is still recognised as the keyboard, and where it sits. One definition per
// backend (src/device/sim/, src/device/win32/, src/device/linux/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

struct InterfaceIds {
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::optional<std::uint16_t> VersionNumber;  // none where the platform does not say
};

// The IDs of the interface at a device path as the search shows it; none when unknown.
std::optional<InterfaceIds> InterfaceIdentity(const std::string& DevicePath);

// Which unit an interface is and where it is plugged in: both stay the same when the same
// keyboard is plugged into the same port again, where device paths may change.
struct InterfaceLocation {
    std::string serial;  // the USB serial number, where the platform tells it unopened; else empty
    std::string port;    // the platform's name of the USB port; empty where it names none
};

// What the platform says about where the interface at a device path sits, without opening it
// and without a logged call; empty fields for a path it does not know.
InterfaceLocation InterfaceLocationOf(const std::string& DevicePath);

// What a user does when the keyboard's interface cannot be opened on this platform; empty
// when the system's own text is all there is to say.
std::string OpenRemedy();

// "vid_VVVV" and "pid_PPPP" (any case) in a Windows device interface path.
std::optional<InterfaceIds> IdsInWindowsInterfacePath(std::string_view path);

}  // namespace tessarin
