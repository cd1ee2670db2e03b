#include <cstdint>

#include "device/file_lock.h"

namespace tessarin::filelock {

std::string KeyHash(std::string_view key) {
    // FNV-1a, 64 bits: no table, no dependency, and no collision among a machine's keyboards.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        hash ^= (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
        hash *= 0x100000001b3ull;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 60; shift >= 0; shift -= 4) text += kDigits[(hash >> shift) & 0xF];
    return text;
}

}  // namespace tessarin::filelock
