// The number-to-text rules of every log line and of the report dump.
#pragma once

#include <cstdint>
#include <string>

namespace tessarin {

// Upper-case hex of the value reduced to `width` bits (8, 16 or 32), no leading zeros.
std::string HexText(std::int64_t value, int width);

// Decimal: signed two's complement at widths 16 and 32, unsigned at width 8.
std::string DecText(std::int64_t value, int width);

// A byte as exactly two upper-case hex digits, as the GUID's last group and the transcripts show it.
std::string HexByte(std::uint8_t value);

}  // namespace tessarin
