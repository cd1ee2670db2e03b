// Feeds arbitrary text to the hidraw backend's readers of sysfs files and of its own device
// paths: no crash or overflow, and what they accept is what the text says.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/linux/hidraw_backend.h"
#include "device/linux/sysfs_text.h"

namespace {

// Prints the reason and aborts, which libFuzzer treats as a crash, so the input that broke a rule
// is kept.
[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarin::hidraw;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string_view line = text;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);

    if (IdsInUevent(text) && text.find("HID_ID=") == std::string::npos) Broken("IDs from a uevent without HID_ID");
    if (UniqInUevent(text).find('\n') != std::string::npos) Broken("a uniq of more than one line");

    // The uevent as the kernel writes it, the text as the device's name and phys: whatever they
    // hold, the IDs and the serial number are the kernel's own lines.
    const std::string uevent = "DRIVER=hid-generic\nHID_ID=0003:0000FFF0:00004000\nHID_NAME=" + text +
                               "\nHID_PHYS=" + text + "\nHID_UNIQ=SN-REAL\nMODALIAS=hid:b0003g0001v0000FFF0p00004000\n";
    const auto ids = IdsInUevent(uevent);
    if (!ids || ids->VendorID != 0xFFF0 || ids->ProductID != 0x4000) Broken("a device's name changed its IDs");
    if (UniqInUevent(uevent) != "SN-REAL") Broken("a device's name changed its serial number");
    if (SerialAttribute(text + "\n") != text) Broken("a serial attribute is not its file");
    if (const auto numbers = DeviceNumbers(text)) {
        if (std::to_string(numbers->first).size() > 4 || std::to_string(numbers->second).size() > 7)
            Broken("device numbers wider than Linux's");
        if (std::stoul(std::string(line.substr(0, line.find(':')))) != numbers->first) Broken("major");
    }
    if (const auto version = BcdDevice(text)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", *version);
        std::string_view digits = line;
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        if (!EqualNoCase(digits, hex)) Broken("bcdDevice is not the text's number");
    }
    if (const auto instance = HidDeviceInstance(text)) {
        if (*instance > 0xFFFF) Broken("an instance of more than four hex digits");
    }

    // The USB port: the name of the folder above the HID device, up to its ':', of digits,
    // dashes and dots only; and the USB device is then the path up to that folder.
    if (const std::string port = UsbPortOf(text); !port.empty()) {
        if (port.find_first_not_of("0123456789-.") != std::string::npos) Broken("a port of other characters");
        if (text.find(port + ":") == std::string::npos) Broken("a port that is not the path's");
        const std::string usb = UsbDeviceOf(text);
        if (usb.empty() || text.rfind(usb, 0) != 0) Broken("a USB device that is not the path's");
    } else if (!UsbDeviceOf(text).empty()) {
        Broken("a USB device without a port");
    }

    const SystemRoots roots;
    if (const auto parsed = ParseDevicePath(text, roots)) {
        if (text.rfind(parsed->node, 0) != 0 || parsed->node.rfind(roots.dev + "/hidraw", 0) != 0)
            Broken("a node that is not the path's");
        if (parsed->collection != 0 && text.find("&col") == std::string::npos) Broken("a collection without its mark");
    }
    return 0;
}
