// The simulated bus: an interface's IDs are those of its description, opened or not. Its
// paths and texts are Windows', so a refused open has no remedy beyond the system's text.
#include "device/interface_identity.h"
#include "device/sim/bus_state.h"

#include <mutex>

namespace tessarin {

std::optional<InterfaceIds> InterfaceIdentity(const std::string& DevicePath) {
    const std::lock_guard hold(sim::detail::BusMutex());
    const sim::detail::BusState& bus = sim::detail::State();
    const auto it = bus.byPath.find(DevicePath);
    if (it == bus.byPath.end() || it->second.empty()) return std::nullopt;
    const sim::InterfaceSpec& plan = bus.interfaces[static_cast<std::size_t>(it->second.front())].plan;
    return InterfaceIds{plan.vendorId, plan.productId, plan.version};
}

InterfaceLocation InterfaceLocationOf(const std::string& DevicePath) {
    const std::lock_guard hold(sim::detail::BusMutex());
    const sim::detail::BusState& bus = sim::detail::State();
    const auto it = bus.byPath.find(DevicePath);
    if (it == bus.byPath.end() || it->second.empty()) return {};
    const sim::InterfaceSpec& plan = bus.interfaces[static_cast<std::size_t>(it->second.front())].plan;
    return {plan.serial, plan.port};
}

// The simulated bus is walked as the window walks it: its faults are in the calls of the walk.
std::optional<UnopenedListing> InterfacesWithIds(std::uint16_t, std::uint16_t) { return std::nullopt; }

std::string OpenRemedy(const std::string& /*path*/) { return {}; }

}  // namespace tessarin
