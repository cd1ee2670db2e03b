// The names a user types and reads for a configuration: the names of the models and host
// systems (ZL-A1 ... ZL-B4, Linux, DOS, Windows, as the window's option buttons show them) and
// the codec's configuration byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::cli {

// The name of model or host system `index` (the OptionKBType or OptionOSPlatform button).
std::string ModelName(int index);
std::string HostName(int index);

// The index whose name equals `name`, ignoring case; none for any other name.
std::optional<int> ParseModel(std::string_view name);
std::optional<int> ParseHost(std::string_view name);

// "ZL-A1, ZL-A2, ..." and "Linux, DOS, Windows", for messages.
std::string ModelList();
std::string HostList();

// "0x45"
std::string ConfigHex(std::uint8_t config);
// "ZL-B2 DOS (0x45)", or "0x24 (not in the table)" for a byte that decodes to nothing.
std::string ConfigText(std::uint8_t config);

}  // namespace tessarin::cli
