// The device interface notification read from its bytes (see device_broadcast.h).
#include "device/device_broadcast.h"

#include <algorithm>

namespace tessarin {
namespace {

constexpr std::uint32_t kDeviceInterfaceType = 5;  // DBT_DEVTYP_DEVICEINTERFACE

// Little-endian, as Windows lays out its structures.
std::uint32_t Dword(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

std::optional<InterfaceBroadcast> ReadInterfaceBroadcast(std::uint32_t event, const unsigned char* bytes,
                                                         std::size_t available,
                                                         const std::array<unsigned char, 16>& classGuid) {
    if (event != kBroadcastDeviceArrival && event != kBroadcastDeviceRemoveComplete) return std::nullopt;
    if (bytes == nullptr || available < kBroadcastNameOffset) return std::nullopt;
    const std::size_t size = Dword(bytes);
    if (size < kBroadcastNameOffset || size > available || Dword(bytes + 4) != kDeviceInterfaceType)
        return std::nullopt;
    if (!std::equal(classGuid.begin(), classGuid.end(), bytes + 12)) return std::nullopt;
    InterfaceBroadcast broadcast{event == kBroadcastDeviceArrival, {}};
    for (std::size_t at = kBroadcastNameOffset; at + 2 <= size; at += 2) {
        const auto unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
        if (unit == 0) {
            if (broadcast.name.empty()) return std::nullopt;
            return broadcast;
        }
        if (unit < 0x20 || unit == 0x7F) return std::nullopt;
        broadcast.name += unit;
    }
    // No terminator within the message's own size.
    return std::nullopt;
}

}  // namespace tessarin
