// Windows: HidD_GetFeature reports no byte count, so an answer is as long as the report.
#include "device/transfer_facts.h"

namespace tessarin {

std::optional<std::uint32_t> ReceivedFeatureLength(api::HANDLE) { return std::nullopt; }

bool SendMayHaveArrived(std::uint32_t error) { return WindowsSendMayHaveArrived(error); }

}  // namespace tessarin
