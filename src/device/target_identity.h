// Which keyboard this build looks for, said the same way by every program's --version and by
// the messages that tell a user the keyboard was not found. The vendor ID is a build constant.
#pragma once

#include <string>

#include "device/device_state.h"

namespace tessarin {

// The build's default vendor ID: no maker's, so a build that still carries it finds nothing.
inline constexpr std::uint16_t PlaceholderVendorId = 0xFFF0;
inline constexpr bool TargetVendorIsPlaceholder = TargetVendorId == PlaceholderVendorId;

// "vendor 0xABCD and product 0x4000", with a warning appended when the vendor is the placeholder.
std::string TargetIdentityText();

// The version of this build, "1.0.0".
std::string ProgramVersion();

// "NAME VERSION (looks for the keyboard with vendor 0x.... and product 0x4000)" and, for a
// placeholder build, a second line saying how to build with the real vendor ID.
std::string VersionText(const std::string& program);

}  // namespace tessarin
