// The text of sysfs files, read strictly: a field is digits only, of a bounded length, so
// that no value overflows and a truncated or foreign file is no value at all.
#include "device/linux/sysfs_text.h"

#include <charconv>

namespace tessarin::hidraw {
namespace {

// A number of 1 to `widest` digits in `base`, the whole of `text`.
template <class Number>
std::optional<Number> Whole(std::string_view text, int base, std::size_t widest) {
    // The length is checked before any parsing, so a caller's `widest` keeps the value inside its
    // type: 8 hex digits reach at most FFFFFFFF, which 32 bits hold.
    if (text.empty() || text.size() > widest) return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars takes no leading space, no 0x and, for the unsigned types used here, no sign. It
    // stops at the first foreign character, so "12a" in base 10 ends early and is refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The text without one trailing line end (sysfs ends every value with one).
std::string_view Line(std::string_view text) {
    // Just one line end goes; a second one stays in the text and makes Whole refuse it.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

enum class Which { kFirst, kLast };

// The value of the first or last line that starts with `key` (KEY=), lines as the kernel ends
// them; none when no line has the key.
std::optional<std::string_view> ValueInUevent(std::string_view uevent, std::string_view key, Which which) {
    std::optional<std::string_view> found;
    while (!uevent.empty()) {
        const std::size_t end = uevent.find('\n');
        const std::string_view line = uevent.substr(0, end);
        uevent.remove_prefix(end == std::string_view::npos ? uevent.size() : end + 1);
        if (!line.starts_with(key)) continue;
        found = line.substr(key.size());
        if (which == Which::kFirst) break;
    }
    return found;
}

}  // namespace

std::optional<InterfaceIds> IdsInUevent(std::string_view uevent) {
    const auto value = ValueInUevent(uevent, "HID_ID=", Which::kFirst);
    if (!value) return std::nullopt;
    return IdsOfBusVendorProduct(*value);
}

std::optional<InterfaceIds> IdsOfHidDeviceName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || !HidDeviceInstance(name)) return std::nullopt;
    return IdsOfBusVendorProduct(name.substr(0, dot));
}

// BUS:VENDOR:PRODUCT, each hex, as the kernel writes them in a uevent and a HID device's name.
std::optional<InterfaceIds> IdsOfBusVendorProduct(std::string_view line) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto bus = Whole<std::uint32_t>(line.substr(0, first), 16, 8);
    const auto vendor = Whole<std::uint32_t>(line.substr(first + 1, second - first - 1), 16, 8);
    const auto product = Whole<std::uint32_t>(line.substr(second + 1), 16, 8);
    if (!bus || !vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
    return InterfaceIds{static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product), std::nullopt};
}

std::string UniqInUevent(std::string_view uevent) {
    return std::string(ValueInUevent(uevent, "HID_UNIQ=", Which::kLast).value_or(std::string_view()));
}

std::string SerialAttribute(std::string_view text) { return std::string(Line(text)); }

std::string UsbDeviceOf(std::string_view hidDevicePath) {
    if (UsbPortOf(hidDevicePath).empty()) return {};
    const std::string_view usbInterface = hidDevicePath.substr(0, hidDevicePath.rfind('/'));
    const std::size_t slash = usbInterface.rfind('/');
    // An interface folder at the root of the path (only a test's tree has one) sits in "/".
    return slash == 0 ? std::string("/") : std::string(usbInterface.substr(0, slash));
}

// For ".../1-2.3/1-2.3:1.0/0003:1234:ABCD.0001" the last component is dropped, the parent
// "1-2.3:1.0" is checked, and "1-2.3" is returned.
std::string UsbPortOf(std::string_view hidDevicePath) {
    const std::size_t slash = hidDevicePath.rfind('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view parent = hidDevicePath.substr(0, slash);
    // With no further slash, npos + 1 wraps to 0 and the whole parent is the name.
    const std::string_view name = parent.substr(parent.rfind('/') + 1);
    // A USB interface is BUS-PORT[.PORT...]:CONFIG.INTERFACE, digits between the marks.
    const std::size_t dash = name.find('-');
    const std::size_t colon = name.find(':');
    // At least one character must stand between dash and colon, which also keeps the length `colon
    // - dash - 1` below from wrapping.
    if (dash == 0 || dash == std::string_view::npos || colon == std::string_view::npos || colon < dash + 2) return {};
    const auto digitsAndDots = [](std::string_view text) {
        return !text.empty() && text.front() != '.' && text.back() != '.' &&
               text.find_first_not_of("0123456789.") == std::string_view::npos;
    };
    const std::string_view bus = name.substr(0, dash);
    const std::string_view ports = name.substr(dash + 1, colon - dash - 1);
    const std::string_view setting = name.substr(colon + 1);
    if (bus.find_first_not_of("0123456789") != std::string_view::npos || !digitsAndDots(ports) ||
        !digitsAndDots(setting) || setting.find('.') == std::string_view::npos ||
        ports.find("..") != std::string_view::npos)
        return {};
    return std::string(name.substr(0, colon));
}

std::optional<std::pair<unsigned, unsigned>> DeviceNumbers(std::string_view text) {
    text = Line(text);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Linux's device numbers: 12 bits of major, 20 of minor.
    const auto major = Whole<unsigned>(text.substr(0, colon), 10, 4);
    // Four and seven digits are what the largest values, 4095 and 1048575, need.
    const auto minor = Whole<unsigned>(text.substr(colon + 1), 10, 7);
    if (!major || !minor) return std::nullopt;
    return std::pair{*major, *minor};
}

std::optional<std::uint16_t> BcdDevice(std::string_view text) {
    const auto value = Whole<std::uint16_t>(Line(text), 16, 4);
    return value;
}

std::optional<std::uint32_t> HidDeviceInstance(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // The dot and exactly four digits make 5, so ".001A" gives 26 and ".1A" nothing.
    if (dot == std::string_view::npos || name.size() - dot != 5) return std::nullopt;
    return Whole<std::uint32_t>(name.substr(dot + 1), 16, 4);
}

}  // namespace tessarin::hidraw
