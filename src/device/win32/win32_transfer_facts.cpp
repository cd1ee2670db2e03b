// Windows: HidD_GetFeature reports no byte count, so an answer is as long as the report.
#include "device/transfer_facts.h"

namespace tessarin {

std::optional<std::uint32_t> ReceivedFeatureLength(api::HANDLE) { return std::nullopt; }

std::span<const std::uint32_t> SendRefusals() { return kWindowsSendRefusals; }

}  // namespace tessarin
