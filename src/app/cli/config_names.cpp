// Configuration names, taken from the window's own captions so they are written once.
#include "app/cli/config_names.h"

#include <cctype>
#include <cstdio>

#include "app/control_layout.h"
#include "config/config_codec.h"

namespace tessarin::cli {
namespace {

std::string Caption(std::string_view group, int index) {
    for (const layout::Control& control : layout::kControls)
        if (control.name == group && control.index == index) return std::string(control.caption);
    return {};
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<int> Find(std::string_view group, int count, std::string_view name) {
    for (int i = 0; i < count; ++i)
        if (SameIgnoringCase(Caption(group, i), name)) return i;
    return std::nullopt;
}

std::string List(std::string_view group, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? ", " : "") + Caption(group, i);
    return text;
}

}  // namespace

std::string ModelName(int index) { return Caption("OptionKBType", index); }
std::string HostName(int index) { return Caption("OptionOSPlatform", index); }

std::optional<int> ParseModel(std::string_view name) { return Find("OptionKBType", kModelCount, name); }
std::optional<int> ParseHost(std::string_view name) { return Find("OptionOSPlatform", kHostOsCount, name); }

std::string ModelList() { return List("OptionKBType", kModelCount); }
std::string HostList() { return List("OptionOSPlatform", kHostOsCount); }

std::string ConfigHex(std::uint8_t config) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(config));
    return text;
}

std::string ConfigText(std::uint8_t config) {
    const auto decoded = DecodeConfigByte(config);
    if (!decoded) return ConfigHex(config) + " (not in the table)";
    return ModelName(decoded->OptionKBType) + " " + HostName(decoded->OptionOSPlatform) + " (" + ConfigHex(config) + ")";
}

}  // namespace tessarin::cli
