// The demo's bus: what a point-of-sale machine might show. A mouse, a keyboard of another
// maker and a vendor-defined device come first, so that the search visibly passes them over.
#include "demo_bus.h"

#include <cstdio>

#include "device/device_state.h"

namespace tessarin {
namespace {

std::string DevicePath(std::uint16_t vendor, std::uint16_t product, const char* instance) {
    char text[128];
    std::snprintf(text, sizeof text, "\\\\?\\hid#vid_%04x&pid_%04x#%s#{4d1e55b2-f16f-11cf-88cb-001111000030}", vendor,
                  product, instance);
    return text;
}

sim::InterfaceSpec Interface(std::uint16_t vendor, std::uint16_t product, std::uint16_t version, const char* instance,
                             const api::HIDP_CAPS& caps) {
    sim::InterfaceSpec described;
    described.path = DevicePath(vendor, product, instance);
    described.vendorId = vendor;
    described.productId = product;
    described.version = version;
    described.caps = caps;
    return described;
}

api::HIDP_CAPS Caps(std::uint16_t usage, std::uint16_t usagePage, std::uint16_t input, std::uint16_t output,
                    std::uint16_t feature, std::uint16_t nodes, std::uint16_t inButtons, std::uint16_t inValues,
                    std::uint16_t inIndices, std::uint16_t outButtons, std::uint16_t outValues,
                    std::uint16_t outIndices, std::uint16_t featButtons, std::uint16_t featValues,
                    std::uint16_t featIndices) {
    api::HIDP_CAPS caps{};
    caps.Usage = usage;
    caps.UsagePage = usagePage;
    caps.InputReportByteLength = input;
    caps.OutputReportByteLength = output;
    caps.FeatureReportByteLength = feature;
    caps.NumberLinkCollectionNodes = nodes;
    caps.NumberInputButtonCaps = inButtons;
    caps.NumberInputValueCaps = inValues;
    caps.NumberInputDataIndices = inIndices;
    caps.NumberOutputButtonCaps = outButtons;
    caps.NumberOutputValueCaps = outValues;
    caps.NumberOutputDataIndices = outIndices;
    caps.NumberFeatureButtonCaps = featButtons;
    caps.NumberFeatureValueCaps = featValues;
    caps.NumberFeatureDataIndices = featIndices;
    return caps;
}

}  // namespace

sim::BusSpec DemoBus() {
    sim::BusSpec bus;
    // A three-button wheel mouse.
    bus.interfaces.push_back(
        Interface(0xFFF1, 0x0001, 0x0110, "7&2a1c5e3&0&0000", Caps(0x02, 0x01, 5, 0, 0, 2, 1, 3, 6, 0, 0, 0, 0, 0, 0)));
    // A boot keyboard of another maker.
    bus.interfaces.push_back(Interface(0xFFF2, 0x0002, 0x0100, "7&31b0d4a&0&0000",
                                       Caps(0x06, 0x01, 9, 2, 0, 1, 2, 0, 173, 1, 0, 5, 0, 0, 0)));
    // A vendor-defined device with 64-byte input and output reports.
    bus.interfaces.push_back(Interface(0xFFF3, 0x0a12, 0x0200, "7&c41e07&0&0000",
                                       Caps(0x01, 0xFF00, 65, 65, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0)));
    // The configurable keyboard's configuration collection; it holds "ZL-A3" for "Windows".
    sim::InterfaceSpec keyboard = Interface(TargetVendorId, TargetProductId, 0x0100, "7&1f9a3b2&0&0001",
                                            Caps(0x01, 0xFF00, 0, 0, 65, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1));
    keyboard.keyboard = sim::KeyboardBehaviour{0x62, std::nullopt};
    bus.interfaces.push_back(keyboard);
    return bus;
}

}  // namespace tessarin
