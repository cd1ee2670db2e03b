// What the platform says about a HID interface without opening it: its USB IDs, so that a
// keyboard the user may not open is still recognised as the keyboard, and where it sits. One definition per
// backend (src/device/sim/, src/device/win32/, src/device/linux/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/api_declarations.h"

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

// One interface of a listing that needed no open.
struct UnopenedInterface {
    std::string DevicePath;  // as the search shows it
    // The device it is a collection of: interfaces with one Device share one handle's device.
    std::string Device;
    // Its capabilities where the platform reads them without access (Linux: the descriptor).
    std::optional<api::HIDP_CAPS> Caps;
};
struct UnopenedListing {
    std::vector<UnopenedInterface> Interfaces;  // in the search's order
    std::size_t Others = 0;                     // the devices passed over by their IDs
    std::uint32_t Error = 0;                    // the platform's error when the list could not be read
    std::string Source;                         // what was read, as the log names it
};

// The present interfaces that carry these IDs, told by the platform without opening any;
// none where it cannot tell IDs so (the search then opens each interface to read them).
std::optional<UnopenedListing> InterfacesWithIds(std::uint16_t VendorID, std::uint16_t ProductID);

// What a user does when the keyboard's interface at `path` cannot be opened on this platform;
// empty when the system's own text is all there is to say.
std::string OpenRemedy(const std::string& path);

// "vid_VVVV" and "pid_PPPP" (any case) in a Windows device interface path.
std::optional<InterfaceIds> IdsInWindowsInterfacePath(std::string_view path);

}  // namespace tessarin
