// The keyboard's record, held by the device operations alone: whether it was found, the handle
// its reports travel through, its capabilities and identifiers. The working records of one
// search are locals of the search (device_discovery.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "device/api_declarations.h"

namespace tessarin {

// The maker's vendor ID is set when the program is built (TESSARIN_TARGET_VENDOR_ID).
#ifndef TESSARIN_TARGET_VENDOR_ID
#error "TESSARIN_TARGET_VENDOR_ID must be defined by the build"
#endif
inline constexpr std::uint16_t TargetVendorId = TESSARIN_TARGET_VENDOR_ID;
inline constexpr std::uint16_t TargetProductId = 0x4000;

// The match test of the search, vendor first.
constexpr bool IsTargetKeyboard(std::uint16_t VendorID, std::uint16_t ProductID) {
    return VendorID == TargetVendorId && ProductID == TargetProductId;
}

struct DeviceStateRecord {
    bool DeviceDetected = false;
    // Null (a fresh window) and INVALID_HANDLE_VALUE both mean that no handle is held.
    api::HANDLE HIDHandle = nullptr;
    std::string DevicePath;
    api::HIDP_CAPS DeviceCaps{};
    api::HIDD_ATTRIBUTES HidAttributes{};
    api::SECURITY_ATTRIBUTES HandleSecurity{};
    std::int32_t ApiResult = 0;
    bool EnumerationDone = false;

    bool HasHandle() const { return HIDHandle != nullptr && HIDHandle != api::InvalidHandleValue(); }
};

}  // namespace tessarin
