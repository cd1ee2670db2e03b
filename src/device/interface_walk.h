// The walk over the present HID interfaces that the search makes, open to callers that need
// more than the first keyboard (the command-line tool's list and scan): a visitor sees each
// interface after its attribute query, while its handle is still open.
#pragma once

#include <cstdint>
#include <functional>

#include "device/device_state.h"

namespace tessarin {

struct InterfaceVisit {
    std::int32_t MemberIndex;
    // CreateFile gave a handle; it is DeviceState.HIDHandle during the visit.
    bool Opened;
    std::uint32_t OpenError;  // the last-error value that CreateFile left
    bool AttributesRead;
    std::uint32_t AttributesError;
    // As the query left the record; the interface's IDs only when AttributesRead.
    api::HIDD_ATTRIBUTES Attributes;
};

// Next closes the interface and goes on; Keep ends the walk with its handle open, as the
// search keeps the keyboard.
enum class WalkStep { Next, Keep };
using InterfaceVisitor = std::function<WalkStep(const InterfaceVisit&)>;

inline bool IsTargetKeyboard(const api::HIDD_ATTRIBUTES& attributes) {
    return attributes.VendorID == TargetVendorId && attributes.ProductID == TargetProductId;
}

}  // namespace tessarin
