// The build's keyboard identity and version, as the programs print them.
#include "device/target_identity.h"

#include <cstdio>

#ifndef TESSARIN_VERSION
#error "TESSARIN_VERSION must be defined by the build"
#endif

namespace tessarin {
namespace {

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::string TargetIdentityText() {
    std::string text = "vendor " + Hex4(TargetVendorId) + " and product " + Hex4(TargetProductId);
    if (TargetVendorIsPlaceholder)
        text += " (" + Hex4(PlaceholderVendorId) +
                " is the placeholder vendor ID: no real keyboard carries it)";
    return text;
}

std::string VersionText(const std::string& program) {
    std::string text = program + " " + TESSARIN_VERSION + "\nlooks for the keyboard with " + TargetIdentityText() + "\n";
    if (TargetVendorIsPlaceholder)
        text += "build with -DTESSARIN_TARGET_VENDOR_ID=0xVVVV, the maker's ID that `lsusb` shows as ID vvvv:4000\n";
    return text;
}

}  // namespace tessarin
