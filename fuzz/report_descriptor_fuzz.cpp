// Feeds arbitrary bytes to the report descriptor parser: no input may read outside the buffer,
// overflow or hang, and every outcome must be either records or an error naming a byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/linux/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tessarin::DescriptorCaps result =
        tessarin::ComputeCollectionCaps(std::span<const std::uint8_t>(data, size));
    if (!result.Accepted()) {
        if (!result.collections.empty() || result.error.rfind("byte ", 0) != 0) std::abort();
        return 0;
    }
    for (const tessarin::api::HIDP_CAPS& c : result.collections) {
        // A record never describes more than the kernel could carry.
        if (c.InputReportByteLength > 16384 || c.OutputReportByteLength > 16384 ||
            c.FeatureReportByteLength > 16384 || c.NumberLinkCollectionNodes == 0)
            std::abort();
    }
    return 0;
}
