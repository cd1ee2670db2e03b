// Linux: sysfs tells a hidraw node's IDs without opening it (the HID device's uevent), and a
// refused open is cured by the udev rule that the package installs.
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "device/interface_identity.h"
#include "device/linux/hidraw_backend.h"

namespace tessarin {

std::optional<InterfaceIds> InterfaceIdentity(const std::string& DevicePath) {
    const hidraw::SystemRoots& roots = hidraw::CurrentSystemRoots();
    const auto parsed = hidraw::ParseDevicePath(DevicePath, roots);
    if (!parsed) return std::nullopt;
    const std::string name = parsed->node.substr(parsed->node.rfind('/') + 1);
    const std::string classDir = roots.sys + "/class/hidraw/" + name;

    // HID_ID=BUS:VENDOR:PRODUCT, each field in hex, vendor and product eight digits wide.
    std::ifstream uevent(classDir + "/device/uevent");
    std::string line;
    std::optional<InterfaceIds> ids;
    while (std::getline(uevent, line)) {
        unsigned bus = 0, vendor = 0, product = 0;
        if (line.rfind("HID_ID=", 0) == 0 &&
            std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &vendor, &product) == 3 && vendor <= 0xFFFF &&
            product <= 0xFFFF) {
            ids = InterfaceIds{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product), std::nullopt};
            break;
        }
    }
    if (!ids) return std::nullopt;
    std::ifstream dev(classDir + "/dev");
    unsigned major = 0, minor = 0;
    char colon = 0;
    if (dev >> major >> colon >> minor && colon == ':')
        ids->VersionNumber = hidraw::UsbVersion(makedev(major, minor), roots);
    return ids;
}

std::string OpenRemedy() {
    return "install the udev rule 70-tessarin-config.rules (the package does), then run "
           "`sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=hidraw` "
           "or replug the keyboard";
}

}  // namespace tessarin
