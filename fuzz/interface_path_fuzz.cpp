// Feeds arbitrary text to the reader of Windows device interface paths: no crash, and IDs it
// finds are the four hex digits after the first "vid_" and "pid_" of the path, in any case.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/interface_identity.h"

namespace {

void Expect(const std::string& lower, const char* key, std::uint16_t value) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04x", value);
    const std::size_t at = lower.find(key);
    if (at == std::string::npos || lower.compare(at + 4, 4, digits) != 0) {
        std::fprintf(stderr, "%s%s is not in the path\n", key, digits);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const auto ids = tessarin::IdsInWindowsInterfacePath(path);
    if (!ids) return 0;
    std::string lower = path;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Expect(lower, "vid_", ids->VendorID);
    Expect(lower, "pid_", ids->ProductID);
    if (ids->VersionNumber) std::abort();
    return 0;
}
