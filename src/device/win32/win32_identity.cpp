// Windows: an interface's IDs are part of its device interface path, and its port is the
// location the system gives its device (or the nearest parent that has one, as a HID device
// node has none of its own: its USB device's is "Port_#0002.Hub_#0001"). Wine's own HID
// interfaces have no location. A refused open is explained by the system's own text.
#include "device/interface_identity.h"
#include "device/win32/win32_setup_calls.h"

namespace tessarin {
namespace {

// Up to the USB device above a HID collection, and the USB interface between them.
constexpr int kLevels = 3;

std::string LocationOf(DEVINST node) {
    for (int level = 0; level < kLevels; ++level) {
        char text[256] = {};
        ULONG size = sizeof text - 1;
        if (win32::CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_LOCATION_INFORMATION, text, &size) == CR_SUCCESS &&
            text[0] != '\0')
            return text;
        DEVINST parent = 0;
        if (win32::CM_Get_Parent(&parent, node) != CR_SUCCESS) break;
        node = parent;
    }
    return {};
}

}  // namespace

std::optional<InterfaceIds> InterfaceIdentity(const std::string& DevicePath) {
    return IdsInWindowsInterfacePath(DevicePath);
}

InterfaceLocation InterfaceLocationOf(const std::string& DevicePath) {
    InterfaceLocation location;
    HDEVINFO set = win32::SetupDiCreateDeviceInfoList();
    if (set == INVALID_HANDLE_VALUE) return location;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (win32::SetupDiOpenDeviceInterfaceA(set, DevicePath.c_str(), &interfaceData)) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        // Without a detail buffer the call fails for want of one, and still names the device.
        if (win32::SetupDiGetDeviceOfInterface(set, &interfaceData, &device) ||
            GetLastError() == ERROR_INSUFFICIENT_BUFFER)
            location.port = LocationOf(device.DevInst);
    }
    win32::SetupDiDestroyDeviceInfoList(set);
    return location;
}

// Each interface is opened to read its IDs, as the window's search does.
std::optional<UnopenedListing> InterfacesWithIds(std::uint16_t, std::uint16_t) { return std::nullopt; }

std::string OpenRemedy(const std::string& /*path*/) { return {}; }

}  // namespace tessarin
