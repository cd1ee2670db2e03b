// The window's record of the keyboard: whether it was found, the handle its reports travel
// through, its capabilities and identifiers, and the working records of the search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/api_declarations.h"

namespace tessarin {

// The maker's vendor ID is set when the program is built (TESSARIN_TARGET_VENDOR_ID).
#ifndef TESSARIN_TARGET_VENDOR_ID
#error "TESSARIN_TARGET_VENDOR_ID must be defined by the build"
#endif
inline constexpr std::uint16_t TargetVendorId = TESSARIN_TARGET_VENDOR_ID;
inline constexpr std::uint16_t TargetProductId = 0x4000;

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

    // Working records of one search; nothing reads them between two searches.
    api::HDEVINFO DeviceInfoSet = nullptr;
    api::SP_DEVICE_INTERFACE_DATA MyDeviceInterfaceData{};
    api::SP_DEVICE_INTERFACE_DETAIL_DATA_A MyDeviceInterfaceDetailData{};
    std::vector<std::uint8_t> DetailBuffer;
    std::int32_t RequiredSize = 0;

    bool HasHandle() const { return HIDHandle != nullptr && HIDHandle != api::InvalidHandleValue(); }
};

}  // namespace tessarin
