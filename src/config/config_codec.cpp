// The configuration codec: the request layouts and the model and host-system codes.
#include "config/config_codec.h"

namespace tessarin {
namespace {

// Codes 0x04 and 0x07 belong to no model.
constexpr std::array<std::uint8_t, kModelCount> kModelCode = {0x00, 0x01, 0x02, 0x03,
                                                              0x05, 0x06, 0x08};
constexpr std::array<std::uint8_t, kHostOsCount> kHostOsCode = {0x20, 0x40, 0x60};

}  // namespace

void BuildWriteRequest(ConfigReportBuffer& ConfigReport, std::uint8_t ConfigByte) {
    ConfigReport.fill(0);
    ConfigReport[1] = WriteConfigCommand;
    ConfigReport[2] = 0xFF;
    ConfigReport[3] = ConfigByte;
    ConfigReport[4] = 0x10;
    ConfigReport[5] = 0x04;
    ConfigReport[6] = 0x02;
    ConfigReport[7] = 0x03;
}

void BuildReadRequest(ConfigReportBuffer& ConfigReport) {
    ConfigReport.fill(0);
    ConfigReport[1] = ReadConfigCommand;
}

std::uint8_t EncodeConfigByte(std::optional<int> kbTypeIndex, std::optional<int> osPlatformIndex) {
    // An index outside its group counts as no selection, so no table is read out of bounds.
    std::uint8_t code = 0;
    if (kbTypeIndex && *kbTypeIndex >= 0 && *kbTypeIndex < kModelCount)
        code = kModelCode[static_cast<std::size_t>(*kbTypeIndex)];
    if (osPlatformIndex && *osPlatformIndex >= 0 && *osPlatformIndex < kHostOsCount)
        code = static_cast<std::uint8_t>(code + kHostOsCode[static_cast<std::size_t>(*osPlatformIndex)]);
    return code;
}

std::optional<DecodedConfig> DecodeConfigByte(std::uint8_t ConfigByte) {
    for (int os = 0; os < kHostOsCount; ++os)
        for (int model = 0; model < kModelCount; ++model)
            if (kHostOsCode[static_cast<std::size_t>(os)] + kModelCode[static_cast<std::size_t>(model)] ==
                ConfigByte)
                return DecodedConfig{os, model};
    return std::nullopt;
}

}  // namespace tessarin
