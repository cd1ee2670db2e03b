// What a backend knows of a feature transfer beyond the success that ApiDeclarations' calls
// report: how much of an answer really came, and whether a failed send may still have reached
// the keyboard. Each backend defines both (src/device/linux/, src/device/win32/,
// src/device/sim/); the window never asks, tessarinctl does. Like the calls themselves they
// are used from one thread (see api_declarations.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "device/api_declarations.h"

namespace tessarin {

// The byte count, report ID included, that the last successful HidD_GetFeature on `handle`
// brought back; none where the platform does not tell it (Windows: the whole report length
// is then all there is to know) or when no receive has succeeded on the handle.
std::optional<std::uint32_t> ReceivedFeatureLength(api::HANDLE handle);

// The last-error values of a failed HidD_SetFeature that prove that nothing left: the handle
// was invalid, or the call was refused before the request was submitted. Each backend names
// its own (errno on Linux; Windows' codes on Windows and on the simulated bus).
std::span<const std::uint32_t> SendRefusals();

// Whether a HidD_SetFeature that failed with `error` (its last-error value) may have reached
// the keyboard all the same: every failure but a refusal, an error not known here included.
// Once the request is handed to the device nothing proves it was not delivered: a USB control
// transfer that fails (a protocol error, a stall, a timeout, the device gone) may have
// completed its data stage already.
inline bool SendMayHaveArrived(std::uint32_t error) {
    const std::span<const std::uint32_t> refusals = SendRefusals();
    return std::find(refusals.begin(), refusals.end(), error) == refusals.end();
}

// Windows' refusals, also those of the simulated bus: ERROR_INVALID_FUNCTION (1, no such
// request for the device), ERROR_ACCESS_DENIED (5), ERROR_INVALID_HANDLE (6),
// ERROR_NOT_SUPPORTED (50), ERROR_INVALID_PARAMETER (87), ERROR_NOACCESS (998, a buffer the
// call may not touch), ERROR_PRIVILEGE_NOT_HELD (1314) and ERROR_INVALID_USER_BUFFER (1784).
inline constexpr std::array<std::uint32_t, 8> kWindowsSendRefusals{1, 5, 6, 50, 87, 998, 1314, 1784};

}  // namespace tessarin
