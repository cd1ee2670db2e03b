// What a backend knows of a feature transfer beyond the success that ApiDeclarations' calls
// report: how much of an answer really came, and whether a failed send may still have reached
// the keyboard. Each backend defines both (src/device/linux/, src/device/win32/,
// src/device/sim/); the window never asks, tessarinctl does. Like the calls themselves they
// are used from one thread (see api_declarations.h).
#pragma once

#include <cstdint>
#include <optional>

#include "device/api_declarations.h"

namespace tessarin {

// The byte count, report ID included, that the last successful HidD_GetFeature on `handle`
// brought back; none where the platform does not tell it (Windows: the whole report length
// is then all there is to know) or when no receive has succeeded on the handle.
std::optional<std::uint32_t> ReceivedFeatureLength(api::HANDLE handle);

// Whether a HidD_SetFeature that failed with `error` (its last-error value) may have reached
// the keyboard all the same: the request went out and the device vanished or stopped
// answering before it confirmed. Errors raised before any request left are certain not to
// have reached it.
bool SendMayHaveArrived(std::uint32_t error);

// Windows' codes for it, also those of the simulated bus: the request went to the driver, and
// the device failed it (ERROR_GEN_FAILURE, 31), went away (ERROR_DEVICE_NOT_CONNECTED, 1167)
// or did not confirm in time (ERROR_SEM_TIMEOUT, 121). An invalid handle (6) or parameter
// (87), or a refused access (5), means that nothing left.
constexpr bool WindowsSendMayHaveArrived(std::uint32_t error) { return error == 31 || error == 1167 || error == 121; }

}  // namespace tessarin
