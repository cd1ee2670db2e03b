// The report descriptors of the emulated keyboards, written once for the parser's tests and the
// uhid emulator of the real-kernel test, so both speak of the same bytes.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace tessarin::descriptors {

inline std::vector<std::uint8_t> Hex(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::uint8_t> bytes;
    unsigned value = 0;
    while (in >> std::hex >> value) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// The standard boot keyboard without its Usage Page, Usage, Collection and End Collection.
inline const std::string kBootKeyboardItems =
    "05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 81 03 95 05 05 08 19 01 29 05 91 02 95 01 "
    "75 03 91 01 95 06 75 08 15 00 26 A4 00 05 07 19 00 2A A4 00 81 00 ";
// A vendor-defined feature report of 64 data bytes.
inline const std::string kVendorFeature = "06 00 FF 09 01 15 00 26 FF 00 75 08 95 40 B1 02 ";

inline const std::string kBootKeyboard = "05 01 09 06 A1 01 " + kBootKeyboardItems + "C0";
// The configurable keyboard: the boot keyboard with the vendor feature report, no report IDs.
inline const std::string kConfigurableKeyboard = "05 01 09 06 A1 01 " + kBootKeyboardItems + kVendorFeature + "C0";

// The same keyboard as a device may describe it and Linux still accepts: a reserved item and an
// unknown main item in front, the vendor Usage Page in four bytes with bits above the low half,
// and a Usage Minimum without its Maximum before the feature item.
inline const std::string kToleratedKeyboard =
    "0C D0 05 01 09 06 A1 01 " + kBootKeyboardItems + "07 00 FF 01 00 09 01 19 01 15 00 26 FF 00 75 08 95 40 B1 02 C0";

// The configurable keyboard grown to 4096 bytes, the largest descriptor a device may have, by
// Logical Minimum items of no data bytes before its End Collection.
inline std::vector<std::uint8_t> LargestKeyboard() {
    std::vector<std::uint8_t> bytes = Hex(kConfigurableKeyboard);
    bytes.insert(bytes.end() - 1, 4096 - bytes.size(), 0x14);
    return bytes;
}

}  // namespace tessarin::descriptors
