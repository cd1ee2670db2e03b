// The runner's BusHooks on the simulated bus (sim::Bus): for tessarin-sim and the tests. Kept
// out of tessarin_runner, so that the runner links without the simulated backend.
#pragma once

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
