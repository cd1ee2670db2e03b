// The order of transfers and settle delays when the command-line tool reads or writes one
// keyboard's configuration: each transfer is followed by the settle delay in real time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/cli/device_session.h"

namespace tessarin::cli {

// Why the open keyboard's feature report length refuses every transfer, if it does.
std::optional<std::string> TransferRefusal(const api::HIDP_CAPS& caps);

// The read request, the delay, the answer, the delay; the configuration byte of the answer.
// None after a failed transfer, with `error` saying which and why.
std::optional<std::uint8_t> ReadStoredConfig(DeviceSession& session, std::string& error);

// The write request and its delay; false after a failed transfer, with `error` set.
bool SendConfig(DeviceSession& session, std::uint8_t config, std::string& error);

}  // namespace tessarin::cli
