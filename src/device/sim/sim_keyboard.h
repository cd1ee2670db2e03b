// The configurable keyboard's side of the feature exchange on the simulated bus: what it does
// with a report it is sent and what it answers when a report is fetched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/sim/bus_state.h"

namespace tessarin::sim::detail {

// Whether a report sent to the keyboard is a write request, one that carries a configuration.
bool IsWriteRequest(std::span<const std::uint8_t> report);

// A report sent to the keyboard (HidD_SetFeature): a write request stores its configuration.
void KeyboardReceives(Interface& keyboard, std::span<const std::uint8_t> report);

// What the keyboard answers to a fetch of `length` bytes (HidD_GetFeature), cut or padded with
// zeros to that length; `answered` is how many of them the keyboard itself gave. A keyboard
// still saving a write counts the read.
std::vector<std::uint8_t> KeyboardAnswer(Interface& keyboard, std::size_t length, std::size_t& answered);

}  // namespace tessarin::sim::detail
