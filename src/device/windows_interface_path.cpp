// The USB IDs that a Windows device interface path carries ("\\?\hid#vid_fff0&pid_4000#..."),
// read without any platform call, so that it is tested everywhere.
#include <cctype>
#include <string>

#include "device/interface_identity.h"

namespace tessarin {
namespace {

// Four hex digits after `key` ("vid_"), wherever it first stands in the path.
std::optional<std::uint16_t> FieldAfter(const std::string& lower, std::string_view key) {
    const std::size_t at = lower.find(key);
    if (at == std::string::npos || at + key.size() + 4 > lower.size()) return std::nullopt;
    std::uint16_t value = 0;
    for (std::size_t i = at + key.size(); i < at + key.size() + 4; ++i) {
        const char ch = lower[i];
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
        value = static_cast<std::uint16_t>(value * 16 + (ch <= '9' ? ch - '0' : ch - 'a' + 10));
    }
    return value;
}

}  // namespace

std::optional<InterfaceIds> IdsInWindowsInterfacePath(std::string_view path) {
    std::string lower(path);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto vendor = FieldAfter(lower, "vid_");
    const auto product = FieldAfter(lower, "pid_");
    if (!vendor || !product) return std::nullopt;
    return InterfaceIds{*vendor, *product, std::nullopt};
}

}  // namespace tessarin
