// Configuration names, from the table of models and host systems that captions the window.
#include "app/cli/config_names.h"

#include <cctype>
#include <cstdio>

#include "config/config_codec.h"

namespace tessarin::cli {
namespace {

// Maps between the indexes of models and host systems and the names a user types or reads, over
// two fixed tables. Name turns an index into a name, empty when out of range, and Find turns a
// name into an index; the templates serve both tables. ConfigText joins the names with the codec:
// it decodes the byte and looks both indexes up.
template <std::size_t N>
std::string Name(const std::array<NamedCode, N>& table, int index) {
    if (index < 0 || index >= static_cast<int>(N)) return {};
    return std::string(table[static_cast<std::size_t>(index)].name);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // tolower is undefined for negative values other than EOF, hence the casts to unsigned char
    // for names with bytes above 127.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

template <std::size_t N>
std::optional<int> Find(const std::array<NamedCode, N>& table, std::string_view name) {
    // The position found is the index that Name takes, so a name parsed here prints back in the
    // table's spelling.
    for (std::size_t i = 0; i < N; ++i)
        if (SameIgnoringCase(table[i].name, name)) return static_cast<int>(i);
    return std::nullopt;
}

template <std::size_t N>
std::string List(const std::array<NamedCode, N>& table) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) text += (i ? ", " : "") + std::string(table[i].name);
    return text;
}

}  // namespace

std::string ModelName(int index) { return Name(kModels, index); }
std::string HostName(int index) { return Name(kHostSystems, index); }

std::optional<int> ParseModel(std::string_view name) { return Find(kModels, name); }
std::optional<int> ParseHost(std::string_view name) { return Find(kHostSystems, name); }

std::string ModelList() { return List(kModels); }
std::string HostList() { return List(kHostSystems); }

std::string ConfigHex(std::uint8_t config) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(config));
    return text;
}

std::string ConfigText(std::uint8_t config) {
    const auto decoded = DecodeConfigByte(config);
    // The raw byte is printed so that unknown configurations can still be told apart.
    if (!decoded) return ConfigHex(config) + " (not in the table)";
    return ModelName(decoded->OptionKBType) + " " + HostName(decoded->OptionOSPlatform) + " (" + ConfigHex(config) +
           ")";
}

}  // namespace tessarin::cli
