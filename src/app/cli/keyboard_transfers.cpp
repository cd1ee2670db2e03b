// The checks around one keyboard's transfers.
#include "app/cli/keyboard_transfers.h"

#include <algorithm>
#include <cstdio>

namespace tessarin::cli {
namespace {

// Stops at the end of `bytes` even when `count` is larger; two digits and the terminator fit in
// `hex`.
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

// KeyboardRun::Open asks this before it takes the lock, so a refused keyboard ends with this text
// as its error and no transfer made.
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
    // Received is capped at the bytes really held, since `n` bounds each index below.
    const std::size_t n = std::min(answer.Received, answer.Bytes.size());
    // The length test comes first because a shorter answer may lack the command bytes; byte 0 is
    // not compared.
    if (n >= ReadAnswerLength && answer.Bytes[1] == ReadConfigCommand && answer.Bytes[2] == ReadAnswerSecondCommandByte)
        return std::nullopt;
    // A whole report of padding would flood the line; what lies past a read answer's length
    // is shown up to its last byte that is not zero.
    std::size_t shown = n;
    while (shown > ReadAnswerLength && answer.Bytes[shown - 1] == 0) --shown;
    // The count in the text stays `n`, so ".." marks zeros left out: an all-zero answer longer
    // than ReadAnswerLength shows that many bytes, then "..".
    const std::string more = shown < n ? " .." : "";
    return "an unexpected answer (" + std::to_string(n) + (n == 1 ? " byte" : " bytes") +
           (n == 0 ? "" : ": " + HexBytes(answer.Bytes, shown) + more) + ")";
}

}  // namespace tessarin::cli
