// Feeds arbitrary bytes to the readers of arrival events: a device interface notification as
// any program may send it to the Windows monitor's window, and (with the hidraw backend) a
// udev event's action, node and name. No crash, no read past the bytes the message claims or
// has, and an event only for what the bytes plainly say.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_broadcast.h"
#ifdef TESSARIN_FUZZ_HIDRAW
#include "device/linux/hidraw_backend.h"
#endif

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// GUID_DEVINTERFACE_HID as it lies in memory.
constexpr std::array<unsigned char, 16> kHid = {0xB2, 0x55, 0x1E, 0x4D, 0x6F, 0xF1, 0xCF, 0x11,
                                                0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};

void PutDword(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void Broadcasts(const std::uint8_t* data, std::size_t size) {
    using namespace tessarin;
    if (size == 0) return;
    const std::uint32_t events[] = {kBroadcastDeviceArrival, kBroadcastDeviceRemoveComplete, 0x0007, 0x8001};
    const std::uint32_t event = events[data[0] % 4];
    // Exactly the bytes there are, so that the sanitizer sees any read beyond them.
    const std::vector<unsigned char> message(data + 1, data + size);
    if (const auto got = ReadInterfaceBroadcast(event, message.data(), message.size(), kHid)) {
        std::uint32_t claimed = 0;
        std::memcpy(&claimed, message.data(), 4);  // the fuzzer's machines are little-endian
        if (claimed > message.size()) Broken("a notification larger than its bytes");
        if (got->added != (event == kBroadcastDeviceArrival)) Broken("an arrival that was not announced");
        if (event != kBroadcastDeviceArrival && event != kBroadcastDeviceRemoveComplete) Broken("another message");
        if (std::memcmp(message.data() + 12, kHid.data(), kHid.size()) != 0) Broken("another interface class");
        if (got->name.empty() || kBroadcastNameOffset + 2 * (got->name.size() + 1) > claimed)
            Broken("a name beyond the notification");
        for (std::size_t i = 0; i < got->name.size(); ++i) {
            const std::size_t at = kBroadcastNameOffset + 2 * i;
            if (got->name[i] != (message[at] | message[at + 1] << 8)) Broken("a name that is not the bytes'");
            if (got->name[i] < 0x20 || got->name[i] == 0x7F) Broken("a control character in a name");
        }
    }

    // The input as a name in a well-made notification: read back up to its first NUL, exactly
    // when that holds no control character; never when the size claims one byte more.
    std::u16string name;
    for (std::size_t i = 1; i + 1 < size; i += 2) name += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    std::vector<unsigned char> made(kBroadcastNameOffset + 2 * (name.size() + 1), 0);
    PutDword(made, 0, static_cast<std::uint32_t>(made.size()));
    PutDword(made, 4, 5);
    std::memcpy(made.data() + 12, kHid.data(), kHid.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        made[kBroadcastNameOffset + 2 * i] = static_cast<unsigned char>(name[i]);
        made[kBroadcastNameOffset + 2 * i + 1] = static_cast<unsigned char>(name[i] >> 8);
    }
    // A NUL inside ends the name there.
    const std::u16string named = name.substr(0, name.find(u'\0'));
    bool plain = !named.empty();
    for (const char16_t unit : named) plain = plain && unit >= 0x20 && unit != 0x7F;
    const auto read = ReadInterfaceBroadcast(kBroadcastDeviceArrival, made.data(), made.size(), kHid);
    if (plain != read.has_value() || (read && read->name != named)) Broken("a well-made notification misread");
    PutDword(made, 0, static_cast<std::uint32_t>(made.size() + 1));
    if (ReadInterfaceBroadcast(kBroadcastDeviceArrival, made.data(), made.size(), kHid))
        Broken("a notification that claims more than its bytes");
}

#ifdef TESSARIN_FUZZ_HIDRAW
// The input split at its first two NULs: action, node (none when the part is empty), name.
void UdevEvents(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t first = text.find('\0');
    const std::size_t second = first == std::string::npos ? std::string::npos : text.find('\0', first + 1);
    if (second == std::string::npos) return;
    const std::string action = text.substr(0, first), node = text.substr(first + 1, second - first - 1),
                      name = text.substr(second + 1);
    const auto event = tessarin::hidraw::HidrawArrival(action.c_str(), node.empty() ? nullptr : node.c_str(),
                                                       name.c_str(), "/dev", {});
    if (!event) return;
    if (name.size() != std::strlen(name.c_str())) return;  // read as C text, up to its NUL
    if (event->path != "/dev/" + name) Broken("a path that is not the event's hidraw name");
    if (name.rfind("hidraw", 0) != 0 || name.size() == 6 ||
        name.find_first_not_of("0123456789", 6) != std::string::npos)
        Broken("a name that is not hidrawN");
    if (!node.empty() && std::string(node.c_str()) != event->path) Broken("another node than the event's");
    if ((action == "add") != (event->kind == tessarin::ArrivalEvent::Kind::Added) ||
        (action != "add" && std::string(action.c_str()) != "remove"))
        Broken("an action that is neither add nor remove");
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Broadcasts(data, size);
#ifdef TESSARIN_FUZZ_HIDRAW
    UdevEvents(data, size);
#endif
    return 0;
}
