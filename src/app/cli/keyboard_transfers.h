// What the command-line tool checks around one keyboard's transfers: the report length that
// refuses them all, what of a run reached the keyboard, and whether an answer is a read answer.
// The order of the transfers and their settle delays is keyboard_run.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/cli/device_session.h"

namespace tessarin::cli {

// Why the open keyboard's feature report length refuses every transfer, if it does.
std::optional<std::string> TransferRefusal(const api::HIDP_CAPS& caps);

// What of this run reached one keyboard, for the record of a run that a signal ended.
struct Reached {
    bool anyTransfer = false;  // a request or a receive was made
    bool writeSent = false;    // the write request reached it, or may have
};

// "an unexpected answer (3 bytes: 00 B1 FF)" when `answer` is no read answer: too short, or
// other command bytes. The bytes are shown as received, the zeros past the configuration byte
// left out. None for a read answer.
std::optional<std::string> UnexpectedAnswer(const TransferResult& answer);

}  // namespace tessarin::cli
