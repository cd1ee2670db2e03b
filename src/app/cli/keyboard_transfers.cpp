// Reads and writes of one keyboard, with the settle delay after every transfer.
#include "app/cli/keyboard_transfers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/cli/interrupt.h"

namespace tessarin::cli {
namespace {

constexpr const char* kRetry = "; replug the keyboard and retry";

// One transfer that a signal cannot cut, then its settle delay. Also after a failed transfer:
// whatever reached the keyboard has its time to settle before the next request, which may
// come from the next run of this program. Counted from the transfer's return, so that the
// lines logged about it take none of the keyboard's time. Only a transfer that certainly
// reached nothing lets a signal end the delay early.
TransferResult Transfer(DeviceSession& session, bool send, Reached& reached) {
    TransferResult result;
    {
        const TransferShield shield;
        result = send ? session.Send() : session.Receive();
    }
    const bool arrived = result.Done || result.MayHaveArrived;
    reached.anyTransfer = reached.anyTransfer || arrived;
    WaitUntil(result.ReturnedAt.value_or(std::chrono::steady_clock::now()) +
                  std::chrono::milliseconds(kSettleDelayMilliseconds),
              arrived ? WaitKind::Full : WaitKind::EndsOnInterrupt);
    return result;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(bytes[i]));
        if (!text.empty()) text += ' ';
        text += hex;
    }
    return text;
}

}  // namespace

std::optional<std::string> TransferRefusal(const api::HIDP_CAPS& caps) {
    const std::uint16_t length = caps.FeatureReportByteLength;
    switch (RefusalFor(length)) {
        case LengthRefusal::NoRoomForReportId:
            return "has no feature report (Feature Report Byte Length " + std::to_string(length) +
                   "): transfers refused; this interface carries the keyboard's IDs but not its configuration "
                   "report, `tessarinctl scan` shows the interfaces";
        case LengthRefusal::LongerThanBuffer:
            return "its feature report of " + std::to_string(length) +
                   " bytes is longer than the 65-byte report buffer: transfers refused";
        case LengthRefusal::None:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> UnexpectedAnswer(const TransferResult& answer) {
    const std::size_t n = std::min(answer.Received, answer.Bytes.size());
    if (n >= ReadAnswerLength && answer.Bytes[1] == ReadConfigCommand &&
        answer.Bytes[2] == ReadAnswerSecondCommandByte)
        return std::nullopt;
    // A whole report of padding would flood the line; what lies past a read answer's length
    // is shown up to its last byte that is not zero.
    std::size_t shown = n;
    while (shown > ReadAnswerLength && answer.Bytes[shown - 1] == 0) --shown;
    const std::string more = shown < n ? " .." : "";
    return "an unexpected answer (" + std::to_string(n) + (n == 1 ? " byte" : " bytes") +
           (n == 0 ? "" : ": " + HexBytes(answer.Bytes, shown) + more) + ")";
}

ReadStep ReadStoredConfig(DeviceSession& session, Reached& reached) {
    ReadStep step;
    if (InterruptRequested() != 0) {
        step.end = StepEnd::Interrupted;
        return step;
    }
    BuildReadRequest(session.Report());
    const TransferResult sent = Transfer(session, true, reached);
    if (!sent.Done) {
        step.error = "the read request could not be sent: " + session.FailureText(sent) + kRetry;
        return step;
    }
    if (InterruptRequested() != 0) {
        step.end = StepEnd::Interrupted;
        return step;
    }
    const TransferResult received = Transfer(session, false, reached);
    if (!received.Done) {
        step.error = "the answer to the read request did not come: " + session.FailureText(received) + kRetry;
        return step;
    }
    if (const auto unexpected = UnexpectedAnswer(received)) {
        step.error = "the keyboard gave " + *unexpected + " to the read request" + kRetry;
        return step;
    }
    step.end = StepEnd::Done;
    step.config = session.Report()[kAnswerConfigIndex];
    return step;
}

WriteStep SendConfig(DeviceSession& session, std::uint8_t config, Reached& reached) {
    WriteStep step;
    if (InterruptRequested() != 0) {
        step.end = StepEnd::Interrupted;
        return step;
    }
    BuildWriteRequest(session.Report(), config);
    const TransferResult sent = Transfer(session, true, reached);
    reached.writeSent = sent.Done || sent.MayHaveArrived;
    if (sent.Done) {
        step.end = StepEnd::Done;
    } else if (sent.MayHaveArrived) {
        step.mayHaveArrived = true;
        step.error = "the write may have reached the keyboard; run `tessarinctl read` (the send failed: " +
                     session.FailureText(sent) + ")";
    } else {
        step.error = "the write request could not be sent: " + session.FailureText(sent) + kRetry;
    }
    return step;
}

}  // namespace tessarin::cli
