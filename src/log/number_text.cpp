// The number-to-text rules of every log line and of the report dump.
#include "log/number_text.h"

namespace tessarin {
namespace {

// Keeps the low `width` bits, so -1 at width 8 becomes 255. Width 64 is split off because shifting
// a 64-bit value by 64 is undefined.
std::uint64_t Reduce(std::int64_t value, int width) {
    const std::uint64_t mask = width >= 64 ? ~0ULL : (1ULL << width) - 1;
    return static_cast<std::uint64_t>(value) & mask;
}

}  // namespace

std::string HexText(std::int64_t value, int width) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uint64_t bits = Reduce(value, width);
    std::string text;
    // Runs at least once, so that 0 gives "0" and not an empty text.
    do {
        text.insert(text.begin(), kDigits[bits & 0xF]);
        bits >>= 4;
    } while (bits != 0);
    return text;
}

std::string DecText(std::int64_t value, int width) {
    const std::uint64_t bits = Reduce(value, width);
    if (width == 8) return std::to_string(bits);
    const std::uint64_t sign = 1ULL << (width - 1);
    // At width 16, 0xFFFF has the sign bit 0x8000 set and gives 65535 - 65536 = -1; 0x7FFF stays
    // 32767.
    const std::int64_t signedValue = (bits & sign)
                                         ? static_cast<std::int64_t>(bits) - static_cast<std::int64_t>(sign << 1)
                                         : static_cast<std::int64_t>(bits);
    return std::to_string(signedValue);
}

std::string HexByte(std::uint8_t value) {
    std::string text = HexText(value, 8);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

}  // namespace tessarin
