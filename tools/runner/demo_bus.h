// The bus of the demo window: a few ordinary HID interfaces, then the configurable keyboard.
// Here rather than in tools/sim so that the tests can drive it too.
#pragma once

#include "device/sim/sim_bus.h"

namespace tessarin {

sim::BusSpec DemoBus();

}  // namespace tessarin
