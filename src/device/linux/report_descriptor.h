// The HIDP_CAPS record of each top-level collection, computed from a raw HID report descriptor
// the way Windows computes it. Linux hands out only the descriptor, so the backend needs this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/api_declarations.h"

namespace tessarin {

// Larger than anything a HID device may return (the kernel's own limit of 4096 bytes).
inline constexpr std::size_t kMaxReportDescriptorSize = 4096;

struct DescriptorCaps {
    // One record per top-level collection, in descriptor order; empty when rejected.
    std::vector<api::HIDP_CAPS> collections;
    // Why the descriptor was rejected ("byte 12: ..."); empty when it was accepted.
    std::string error;

    bool Accepted() const { return error.empty(); }
};

// Never reads outside `descriptor`; any descriptor, however malformed, gives either the
// records or an error naming the offending byte.
DescriptorCaps ComputeCollectionCaps(std::span<const std::uint8_t> descriptor);

}  // namespace tessarin
