// The keyboard's protocol, written from the keyboard's side on purpose rather than with the
// program's codec (src/config/): a keyboard built on the codec would agree with every fault
// the codec has, and the tests that run the program against it would pass on a wrong byte.
// So the report layout is spelled out here again, as the keyboard's firmware knows it.
#include "device/sim/sim_keyboard.h"

#include <algorithm>

namespace tessarin::sim::detail {
namespace {

// Byte 0 is the report ID (none, 0); byte 1 the command.
constexpr std::uint8_t kWriteRequest = 0xA1;
constexpr std::uint8_t kReadAnswer = 0xB1;
constexpr std::size_t kWriteConfigByte = 3;

}  // namespace

bool IsWriteRequest(std::span<const std::uint8_t> report) {
    return report.size() > kWriteConfigByte && report[1] == kWriteRequest;
}

void KeyboardReceives(Interface& keyboard, std::span<const std::uint8_t> report) {
    // Only a write request carries a configuration; any other report is taken and dropped.
    if (!IsWriteRequest(report)) return;
    keyboard.before = keyboard.config;
    keyboard.staleReadsLeft = keyboard.plan.keyboard->staleReads;
    // The faulty keyboard of a scenario stores its own byte whatever the request carries.
    keyboard.config = keyboard.plan.keyboard->stores.value_or(report[kWriteConfigByte]);
    ++keyboard.writes;
}

std::vector<std::uint8_t> KeyboardAnswer(Interface& keyboard, std::size_t length, std::size_t& answered) {
    // A scenario's raw answer replaces the keyboard's own: 00 B1 FF, then the stored byte.
    const KeyboardBehaviour& behaviour = *keyboard.plan.keyboard;
    const std::uint8_t held = keyboard.staleReadsLeft > 0 ? keyboard.before : keyboard.config;
    if (keyboard.staleReadsLeft > 0) --keyboard.staleReadsLeft;
    std::vector<std::uint8_t> answer =
        behaviour.answer ? *behaviour.answer : std::vector<std::uint8_t>{0x00, kReadAnswer, 0xFF, held};
    answered = std::min(answer.size(), length);
    answer.resize(length, 0);
    return answer;
}

}  // namespace tessarin::sim::detail
