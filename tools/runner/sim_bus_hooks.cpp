// BusHooks on sim::Bus::Current().
#include "sim_bus_hooks.h"

namespace tessarin {

// Keeps no state: each call fetches the current bus afresh, so separate hooks objects work on the
// same one.
void SimBusHooks::Apply(const sim::BusSpec& bus) { sim::Bus::Current().Reset(bus); }

bool SimBusHooks::Unplug(int index) {
    sim::Bus& bus = sim::Bus::Current();
    if (index < 0 || index >= bus.InterfaceCount()) return false;
    bus.Unplug(index);
    return true;
}

void SimBusHooks::Plug(const sim::InterfaceSpec& plugged) { sim::Bus::Current().Plug(plugged); }

BusRecord SimBusHooks::Record() const {
    const sim::Bus& bus = sim::Bus::Current();
    // Filled by position, so these five must stay in the order of BusRecord's fields.
    return {bus.FeatureReports(), bus.Calls(), bus.Keyboards(), bus.OpenHandles(), bus.Violations()};
}

}  // namespace tessarin
