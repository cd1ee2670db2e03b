// Feeds arbitrary answers of arbitrary length to tessarinctl's receive and answer check on
// the simulated bus: byte 0 picks the keyboard's feature report length, the rest is its raw
// answer. Whatever comes, the receive stays within the report, a configuration is taken only
// from a read answer, and anything else is told as its bytes, in one bounded line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/device_session.h"
#include "app/cli/keyboard_transfers.h"
#include "device/device_operations.h"
#include "device/sim/sim_bus.h"
#include "device/target_identity.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarin;
    if (size == 0) return 0;
    // 0 to 69: the refused lengths on either side of 1 to 65 too.
    const std::uint16_t length = static_cast<std::uint16_t>(data[0] % 70);
    const std::vector<std::uint8_t> answer(data + 1, data + size);

    sim::InterfaceSpec keyboard;
    keyboard.path = "hid#kbd";
    keyboard.vendorId = TargetVendorId;
    keyboard.productId = TargetProductId;
    keyboard.caps.FeatureReportByteLength = length;
    keyboard.keyboard = sim::KeyboardBehaviour(0x45, answer);
    sim::BusSpec bus;
    bus.interfaces.push_back(keyboard);
    sim::Bus::Current().Reset(bus);

    cli::DeviceSession session(ApiSystemLookup());
    if (!session.OpenKeyboard("hid#kbd")) Broken("the keyboard did not open");
    const TransferResult received = session.Receive();
    if (!received.Done) {
        if (length >= 1 && length <= kConfigReportLength) Broken("a fitting receive failed");
        return 0;
    }
    if (received.Bytes.size() != length)
        Broken("the receive moved " + std::to_string(received.Bytes.size()) + " bytes");
    const std::size_t answered = std::min<std::size_t>(answer.size(), length);
    if (received.Received != answered) Broken("received " + std::to_string(received.Received));

    const auto unexpected = cli::UnexpectedAnswer(received);
    const bool readAnswer =
        answered >= ReadAnswerLength && answer[1] == ReadConfigCommand && answer[2] == ReadAnswerSecondCommandByte;
    if (readAnswer) {
        if (unexpected) Broken("a read answer was refused: " + *unexpected);
        if (session.Report()[kAnswerConfigIndex] != answer[3]) Broken("the configuration byte moved");
    } else {
        if (!unexpected) Broken("no read answer, yet taken as one");
        const std::string head = "an unexpected answer (" + std::to_string(answered) + " byte";
        if (unexpected->rfind(head, 0) != 0) Broken("told as: " + *unexpected);
        // "NN " per byte at most, for a report of at most 65.
        if (unexpected->size() > head.size() + 8 + 3 * kConfigReportLength) Broken("too long: " + *unexpected);
    }
    session.CloseKeyboard();
    return 0;
}
