// What every front end (the window, tessarinctl, the headless runners) knows of the keyboard's
// protocol: the models and host systems with their names and codes, where the stored
// configuration stands in an answer, and how long the keyboard needs after each transfer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessarin {

struct NamedCode {
    std::string_view name;  // the caption of the option button, and what a user types
    std::uint8_t code;
};

// By the index of the OptionKBType button. Codes 0x04 and 0x07 belong to no model.
// clang-format off
inline constexpr std::array<NamedCode, 7> kModels = {{
    {"ZL-A1", 0x00},
    {"ZL-A2", 0x01},
    {"ZL-A3", 0x02},
    {"ZL-B1", 0x03},
    {"ZL-B2", 0x05},
    {"ZL-B3", 0x06},
    {"ZL-B4", 0x08},
}};
// clang-format on

// By the index of the OptionOSPlatform button.
// clang-format off
inline constexpr std::array<NamedCode, 3> kHostSystems = {{
    {"Linux", 0x20},
    {"DOS", 0x40},
    {"Windows", 0x60},
}};
// clang-format on

inline constexpr int kModelCount = static_cast<int>(kModels.size());
inline constexpr int kHostOsCount = static_cast<int>(kHostSystems.size());

// The answer to a read request carries the stored configuration byte in its byte 3; a receive
// drops the report ID, so in ConfigReport it stands at this index.
inline constexpr std::size_t kAnswerConfigIndex = 2;

// How long the keyboard is given after each feature transfer before the next one.
inline constexpr int kSettleDelayMilliseconds = 100;

}  // namespace tessarin
