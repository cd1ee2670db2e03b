// The configuration codec: the request layouts, and the sums of the model and host codes.
#include "config/config_codec.h"

namespace tessarin {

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
        code = kModels[static_cast<std::size_t>(*kbTypeIndex)].code;
    if (osPlatformIndex && *osPlatformIndex >= 0 && *osPlatformIndex < kHostOsCount)
        code = static_cast<std::uint8_t>(code + kHostSystems[static_cast<std::size_t>(*osPlatformIndex)].code);
    return code;
}

std::optional<DecodedConfig> DecodeConfigByte(std::uint8_t ConfigByte) {
    for (int os = 0; os < kHostOsCount; ++os)
        for (int model = 0; model < kModelCount; ++model)
            if (kHostSystems[static_cast<std::size_t>(os)].code + kModels[static_cast<std::size_t>(model)].code ==
                ConfigByte)
                return DecodedConfig{os, model};
    return std::nullopt;
}

}  // namespace tessarin
