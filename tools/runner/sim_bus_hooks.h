// The runner's BusHooks on the simulated bus (sim::Bus): for tessarin-sim and the tests. Kept
// out of tessarin_runner, which uses only the bus's plain data (bus_plan.h): tessarin-script
// runs it on a real platform binding.
#pragma once

#include "device/sim/sim_bus.h"
#include "scenario_runner.h"

namespace tessarin {

class SimBusHooks final : public BusHooks {
public:
    void Apply(const sim::BusSpec& bus) override;
    bool Unplug(int index) override;
    void Plug(const sim::InterfaceSpec& plugged) override;
    BusRecord Record() const override;
};

}  // namespace tessarin
