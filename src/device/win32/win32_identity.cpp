// Windows: an interface's IDs are part of its device interface path; a refused open is
// explained by the system's own text.
#include "device/interface_identity.h"

namespace tessarin {

std::optional<InterfaceIds> InterfaceIdentity(const std::string& DevicePath) {
    return IdsInWindowsInterfacePath(DevicePath);
}

std::string OpenRemedy() { return {}; }

}  // namespace tessarin
