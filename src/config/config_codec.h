// The bytes that pass between the window and the keyboard: the report buffer, the two
// requests, and the configuration byte that carries the keyboard model and the host system.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "config/protocol_facts.h"

namespace tessarin {

inline constexpr std::size_t kConfigReportLength = 65;
// Index 0 is the HID report ID; both requests use report ID 0.
using ConfigReportBuffer = std::array<std::uint8_t, kConfigReportLength>;

inline constexpr std::uint8_t WriteConfigCommand = 0xA1;
inline constexpr std::uint8_t ReadConfigCommand = 0xB1;
// A read answer as received, report ID first: 00, ReadConfigCommand, 0xFF, the ConfigByte.
// Fewer bytes, or other command bytes, are no read answer and carry no configuration.
inline constexpr std::uint8_t ReadAnswerSecondCommandByte = 0xFF;
inline constexpr std::size_t ReadAnswerLength = 4;

void BuildWriteRequest(ConfigReportBuffer& ConfigReport, std::uint8_t ConfigByte);
void BuildReadRequest(ConfigReportBuffer& ConfigReport);

// ModelCode + HostOsCode; a group with no selection adds its default (model 0, no host).
std::uint8_t EncodeConfigByte(std::optional<int> kbTypeIndex, std::optional<int> osPlatformIndex);

// The exact inverse of EncodeConfigByte for one button per group; no match for any other byte.
struct DecodedConfig {
    int OptionOSPlatform;
    int OptionKBType;
};
std::optional<DecodedConfig> DecodeConfigByte(std::uint8_t ConfigByte);

}  // namespace tessarin
