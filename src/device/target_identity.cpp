// The build's keyboard identity and version, as the programs print them.
#include "device/target_identity.h"

#include <cstdio>

#ifndef TESSARIN_VERSION
#error "TESSARIN_VERSION must be defined by the build"
#endif

namespace tessarin {
namespace {

// Pads to four uppercase digits, so 0x5A comes out as 0x005A and IDs keep the same width.
std::string Hex4(std::uint16_t value) {
    // The longest result, 0xFFFF, takes six characters and the terminator, seven of the eight
    // bytes, so a 16-bit value is never cut.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// Returns a phrase with no line end, so it can stand inside a longer message; VersionText adds the
// newline itself.
std::string TargetIdentityText() {
    std::string text = "vendor " + Hex4(TargetVendorId) + " and product " + Hex4(TargetProductId);
    if (TargetVendorIsPlaceholder)
        text += " (" + Hex4(PlaceholderVendorId) + " is the placeholder vendor ID: no real keyboard carries it)";
    return text;
}

std::string ProgramVersion() { return TESSARIN_VERSION; }

std::string VersionText(const std::string& program) {
    std::string text =
        program + " " + ProgramVersion() + "\nlooks for the keyboard with " + TargetIdentityText() + "\n";
    // Where a user of each platform reads the maker's ID.
#ifdef _WIN32
    if (TargetVendorIsPlaceholder)
        text +=
            "build with -DTESSARIN_TARGET_VENDOR_ID=vvvv (or TESSARIN_VENDOR_ID=vvvv make package-windows), the "
            "maker's ID that Device Manager shows in the keyboard's Hardware Ids as VID_vvvv\n";
#else
    // The product ID 4000 is literal text here, not taken from TargetProductId, so a change of
    // that constant must be repeated in this hint.
    if (TargetVendorIsPlaceholder)
        text +=
            "build with TESSARIN_VENDOR_ID=vvvv make package (or -DTESSARIN_TARGET_VENDOR_ID=vvvv), the maker's "
            "ID that `lsusb` shows as ID vvvv:4000\n";
#endif
    return text;
}

}  // namespace tessarin
