// Small simulated buses for tessarinctl-sim, built in a line each: the keyboard, other makers'
// interfaces, and the faults that the command lines must tell apart. The keyboard carries the
// vendor ID this build looks for, whatever it was configured with.
#pragma once

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "device/device_state.h"

namespace tessarin::ctltest {

using Json = nlohmann::ordered_json;

inline std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

// The keyboard's vendor, and another one next to it that no build looks for at the same time.
inline const std::string kVendor = Hex4(TargetVendorId);
inline const std::string kOtherVendor = Hex4(TargetVendorId ^ 1u);

inline Json Keyboard(const std::string& path, const std::string& config = "0x45", int featureLength = 65) {
    return Json{{"path", path},
                {"vendorId", kVendor},
                {"productId", "0x4000"},
                {"version", "0x0100"},
                {"caps", {{"UsagePage", "0xFF00"}, {"Usage", 1}, {"FeatureReportByteLength", featureLength}}},
                {"keyboard", {{"config", config}}}};
}

inline Json Other(const std::string& path, const std::string& vendor, const std::string& product) {
    return Json{{"path", path},
                {"vendorId", vendor},
                {"productId", product},
                {"version", "0x0110"},
                {"caps", {{"UsagePage", 1}, {"Usage", 2}}}};
}

inline Json Mouse(const std::string& path) { return Other(path, kOtherVendor, "0x1000"); }

// `interface` with `function` failing with `error`.
inline Json Failing(Json interface, const std::string& function, int error) {
    interface["fail"][function] = error;
    return interface;
}

inline Json Bus(std::initializer_list<Json> interfaces) {
    Json list = Json::array();
    for (const Json& interface : interfaces) list.push_back(interface);
    return Json{{"interfaces", std::move(list)}};
}

}  // namespace tessarin::ctltest
