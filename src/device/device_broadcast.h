// The device interface notification that WM_DEVICECHANGE carries (DEV_BROADCAST_DEVICEINTERFACE_W),
// read from its bytes without any platform call, so that it is tested and fuzzed everywhere.
// Any program on the desktop may send the message, so nothing in it is believed beyond the
// bytes there are: a size larger than the buffer, another device type or class, a name without
// its terminator or with control characters is no notification.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tessarin {

// The wParam values of the two notifications a monitor acts on (dbt.h's).
inline constexpr std::uint32_t kBroadcastDeviceArrival = 0x8000;         // DBT_DEVICEARRIVAL
inline constexpr std::uint32_t kBroadcastDeviceRemoveComplete = 0x8004;  // DBT_DEVICEREMOVECOMPLETE
// dbcc_name's offset: three DWORDs and the class GUID, on 32- and 64-bit Windows alike.
inline constexpr std::size_t kBroadcastNameOffset = 28;

struct InterfaceBroadcast {
    bool added = false;   // an arrival, else a removal
    std::u16string name;  // the interface path, without its terminator
};

// `bytes` holds `available` bytes (what the system copied for the message: its dbch_size);
// `classGuid` is the interface class registered for, as a GUID lies in memory.
std::optional<InterfaceBroadcast> ReadInterfaceBroadcast(std::uint32_t event, const unsigned char* bytes,
                                                         std::size_t available,
                                                         const std::array<unsigned char, 16>& classGuid);

}  // namespace tessarin
