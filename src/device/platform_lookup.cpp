// Hands the log the platform's last-error value and message lookup from ApiDeclarations.
#include "device/device_operations.h"

namespace tessarin {
namespace {

std::uint32_t LastError() { return api::GetLastError(); }

std::uint32_t LookUpMessage(std::uint32_t code, char* buffer, std::uint32_t size) {
    return api::FormatMessageA(api::kFormatMessageFromSystem | api::kFormatMessageIgnoreInserts, nullptr, code, 0,
                               buffer, size, nullptr);
}

}  // namespace

SystemLookup ApiSystemLookup() { return {&LastError, &LookUpMessage}; }

}  // namespace tessarin
