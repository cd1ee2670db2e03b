// The order of transfers and settle delays when the command-line tool reads or writes one
// keyboard's configuration: each transfer runs shielded from signals and is followed by the
// settle delay in real time; after a signal no new transfer starts.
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

// How a step ended: Done, Failed with `error` saying which transfer and why, or Interrupted
// by a signal before a transfer it then did not start.
enum class StepEnd { Done, Failed, Interrupted };

struct ReadStep {
    StepEnd end = StepEnd::Failed;
    std::uint8_t config = 0;  // when Done
    std::string error;
};

// The read request, the delay, the answer, the delay; the configuration byte of the answer,
// which must be a read answer.
ReadStep ReadStoredConfig(DeviceSession& session, Reached& reached);

struct WriteStep {
    StepEnd end = StepEnd::Failed;
    // Failed, yet the keyboard may have taken it: the device went away after the request.
    bool mayHaveArrived = false;
    std::string error;
};

// The write request and its delay.
WriteStep SendConfig(DeviceSession& session, std::uint8_t config, Reached& reached);

// "an unexpected answer (3 bytes: 00 B1 FF)" when `answer` is no read answer: too short, or
// other command bytes. The bytes are shown as received, the zeros past the configuration byte
// left out. None for a read answer.
std::optional<std::string> UnexpectedAnswer(const TransferResult& answer);

}  // namespace tessarin::cli
