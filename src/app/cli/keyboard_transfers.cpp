// Reads and writes of one keyboard, with the settle delay after every transfer.
#include "app/cli/keyboard_transfers.h"

#include <chrono>

#include "app/real_time_wait.h"

namespace tessarin::cli {
namespace {

// Also after a failed transfer: whatever reached the keyboard has its time to settle before
// the next request, which may come from the next run of this program. Counted from the
// transfer's return, so that the lines logged about it take none of the keyboard's time.
void SettleDelay(const TransferResult& after) {
    WaitRealTimeUntil(after.ReturnedAt.value_or(std::chrono::steady_clock::now()) +
                      std::chrono::milliseconds(kSettleDelayMilliseconds));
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

std::optional<std::uint8_t> ReadStoredConfig(DeviceSession& session, std::string& error) {
    BuildReadRequest(session.Report());
    const TransferResult sent = session.Send();
    SettleDelay(sent);
    if (!sent.Done) {
        error = "the read request could not be sent: " + session.FailureText(sent) + "; replug the keyboard and retry";
        return std::nullopt;
    }
    const TransferResult received = session.Receive();
    SettleDelay(received);
    if (!received.Done) {
        error = "the answer to the read request did not come: " + session.FailureText(received) +
                "; replug the keyboard and retry";
        return std::nullopt;
    }
    return session.Report()[kAnswerConfigIndex];
}

bool SendConfig(DeviceSession& session, std::uint8_t config, std::string& error) {
    BuildWriteRequest(session.Report(), config);
    const TransferResult sent = session.Send();
    SettleDelay(sent);
    if (!sent.Done)
        error = "the write request could not be sent: " + session.FailureText(sent) + "; replug the keyboard and retry";
    return sent.Done;
}

}  // namespace tessarin::cli
