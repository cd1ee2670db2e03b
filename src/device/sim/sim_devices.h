// Devices that tests and benchmarks put on the simulated bus, so that a bus is built in a
// line: the configurable keyboard, and ordinary HID interfaces of other makers.
#pragma once

#include <string>

#include "device/device_state.h"
#include "device/sim/sim_bus.h"

namespace tessarin::sim {

// The keyboard with the target IDs, a vendor-defined collection and `config` stored.
inline InterfaceSpec ConfigurableKeyboard(std::uint8_t config = 0x62, std::uint16_t featureLength = 65) {
    InterfaceSpec keyboard;
    keyboard.path = "\\\\?\\hid#vid_fff0&pid_4000&mi_01#8&1f9a3b2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    keyboard.vendorId = TargetVendorId;
    keyboard.productId = TargetProductId;
    keyboard.version = 0x0100;
    keyboard.caps.UsagePage = 0xFF00;
    keyboard.caps.FeatureReportByteLength = featureLength;
    keyboard.keyboard = KeyboardBehaviour{config, std::nullopt};
    return keyboard;
}

// The n-th of a run of mice of another maker, each with a path and product of its own.
inline InterfaceSpec OrdinaryHid(int n) {
    InterfaceSpec mouse;
    mouse.path =
        "\\\\?\\hid#vid_fff1&pid_0001#7&2a1c5e3&0&" + std::to_string(n) + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    mouse.vendorId = 0xFFF1;
    mouse.productId = static_cast<std::uint16_t>(0x1000 + n % 0x1000);
    mouse.version = 0x0110;
    mouse.caps.Usage = 2;
    mouse.caps.UsagePage = 1;
    return mouse;
}

// `ordinary` mice, then the keyboard when asked for.
inline BusSpec BusWith(int ordinary, bool withKeyboard, std::uint8_t config = 0x62) {
    BusSpec bus;
    for (int n = 0; n < ordinary; ++n) bus.interfaces.push_back(OrdinaryHid(n));
    if (withKeyboard) bus.interfaces.push_back(ConfigurableKeyboard(config));
    return bus;
}

}  // namespace tessarin::sim
