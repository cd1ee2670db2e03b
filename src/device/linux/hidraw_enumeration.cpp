// The list of HID interfaces behind the setup calls: every hidraw node in sysfs, split into one
// interface per top-level collection of its report descriptor, in an order independent of
// which device appeared first. Reads sysfs only, so it needs no access to the nodes.
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <tuple>

#include "device/linux/hidraw_backend.h"
#include "device/linux/report_descriptor.h"
#include "device/linux/sysfs_text.h"

namespace tessarin::hidraw {
namespace {

namespace fs = std::filesystem;

// ListInterfaces gathers one Node per hidrawN entry of the class folder, lets DescribeDevice
// resolve its link and count the collections, sorts the nodes and then turns each into one or more
// device paths. ParseDevicePath takes such a path apart again, so the form of the path and its
// mark must stay the same in both. The state kept between calls is the pair of roots here, which
// SetSystemRoots replaces; functions that take roots as a parameter use those instead.
SystemRoots& Roots() {
    static SystemRoots roots;
    return roots;
}

// Digits only, at most nine (no overflow); false for anything else.
bool ParseDecimal(std::string_view text, std::size_t& value) {
    if (text.empty() || text.size() > 9) return false;
    // from_chars takes no sign or space for an unsigned value and stops at the first character
    // that is no digit, so the end is checked too: "12x" stops after 12 and is refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The N of a class entry named hidrawN; false for any other name.
bool IsHidrawName(const std::string& name, std::size_t& number) {
    return name.rfind("hidraw", 0) == 0 && ParseDecimal(name.substr(6), number);
}

// Calls `each` with every entry of `dir`. The errno of a listing that failed, else 0: a folder
// that is not there is an empty one (no hidraw class or HID bus is a machine without HID devices).
template <typename Each>
int ForEachEntry(const fs::path& dir, Each each) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return ec == std::errc::no_such_file_or_directory ? 0 : ec.value();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return ec.value();
        each(*it);
    }
    return ec ? ec.value() : 0;
}

struct Node {
    std::string deviceKey;       // sysfs path of the HID device without ".NNNN"
    std::uint32_t instance = 0;  // NNNN: grows with every HID device the kernel creates
    std::size_t number = 0;      // N of hidrawN
    std::string name;
    std::size_t collections = 1;
    std::vector<api::HIDP_CAPS> caps;  // each collection's, where they were asked for and read

    // A tuple of references into this node, valid only while the node is. With equal key and
    // instance, the number before the name puts hidraw2 ahead of hidraw10.
    auto SortKey() const { return std::tie(deviceKey, instance, number, name); }
};

int ReadDescriptorFile(const fs::path& file, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    bytes.resize(kMaxReportDescriptorSize + 1);
    std::size_t filled = 0;
    int error = 0;
    while (filled < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    close(fd);
    // A read that fails midway leaves no bytes, so half a descriptor is never handed on.
    bytes.resize(error == 0 ? filled : 0);
    return error;
}

DescriptorCaps CollectionCaps(const fs::path& descriptorFile) {
    std::vector<std::uint8_t> bytes;
    ReadDescriptorFile(descriptorFile, bytes);
    return ComputeCollectionCaps(bytes);
}

std::size_t CollectionCount(const DescriptorCaps& caps) {
    return caps.Accepted() && !caps.collections.empty() ? caps.collections.size() : 1;
}

// The sort key of a HID device at its sysfs path.
void KeyOfDevice(const fs::path& device, Node& node) {
    node.deviceKey = device.string();
    if (const auto instance = HidDeviceInstance(device.filename().string())) {
        node.instance = *instance;
        node.deviceKey.resize(node.deviceKey.size() - 5);
    }
}

// Where a sysfs link points, read with one readlink.
std::optional<fs::path> LinkTarget(const fs::path& link) {
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    return (link.parent_path() / std::string_view(target, static_cast<std::size_t>(length))).lexically_normal();
}

// The interfaces of sorted nodes: one per collection, marked when there are several.
std::vector<InterfaceEntry> InterfacesOf(std::vector<Node>& nodes, const SystemRoots& roots) {
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.SortKey() < b.SortKey(); });
    std::vector<InterfaceEntry> interfaces;
    for (const Node& node : nodes) {
        const std::string path = roots.dev + "/" + node.name;
        const auto caps = [&](std::size_t k) {
            return k < node.caps.size() ? std::optional(node.caps[k]) : std::nullopt;
        };
        if (node.collections == 1) {
            interfaces.push_back({path, path, caps(0)});
            continue;
        }
        for (std::size_t k = 1; k <= node.collections; ++k) {
            char mark[16];
            std::snprintf(mark, sizeof mark, "&col%02zu", k);
            interfaces.push_back({path + mark, path, caps(k - 1)});
        }
    }
    return interfaces;
}

// /sys/dev/char/MAJ:MIN: the class device of a hidraw node.
std::string CharDeviceLink(dev_t node, const SystemRoots& roots) {
    return roots.sys + "/dev/char/" + std::to_string(major(node)) + ":" + std::to_string(minor(node));
}

void DescribeDevice(const fs::path& classEntry, Node& node) {
    const std::optional<std::string> hidDevice = HidDeviceOfClassLink(classEntry.string());
    if (!hidDevice) {
        node.deviceKey = "~";  // after every real device path
        return;
    }
    const fs::path device = *hidDevice;
    KeyOfDevice(device, node);
    node.collections = CollectionCount(CollectionCaps(device / "report_descriptor"));
}

}  // namespace

// One readlink: a path resolved component by component (std::filesystem::canonical) costs a
// system call per component and link, some fifty per node with a hub between.
std::optional<std::string> HidDeviceOfClassLink(const std::string& link) {
    const std::optional<fs::path> classDevice = LinkTarget(link);
    if (!classDevice || classDevice->parent_path().filename() != "hidraw") return std::nullopt;
    return classDevice->parent_path().parent_path().string();
}

void SetSystemRoots(SystemRoots roots) { Roots() = std::move(roots); }

const SystemRoots& CurrentSystemRoots() { return Roots(); }

InterfaceList ListInterfaces(const SystemRoots& roots) {
    InterfaceList list;
    std::vector<Node> nodes;
    list.error = ForEachEntry(fs::path(roots.sys) / "class" / "hidraw", [&](const fs::directory_entry& entry) {
        Node node;
        node.name = entry.path().filename().string();
        if (!IsHidrawName(node.name, node.number)) return;
        DescribeDevice(entry.path(), node);
        nodes.push_back(std::move(node));
    });
    if (list.error == 0) list.interfaces = InterfacesOf(nodes, roots);
    return list;
}

InterfacesWithIdsList ListInterfacesWithIds(const SystemRoots& roots, std::uint16_t vendor, std::uint16_t product) {
    InterfacesWithIdsList list;
    std::vector<Node> nodes;
    list.error = ForEachEntry(fs::path(roots.sys + kHidDevicesDir), [&](const fs::directory_entry& entry) {
        const std::optional<InterfaceIds> ids = IdsOfHidDeviceName(entry.path().filename().string());
        if (!ids || ids->VendorID != vendor || ids->ProductID != product) {
            ++list.others;
            return;
        }
        const std::optional<fs::path> device = LinkTarget(entry.path());
        if (!device) return;
        // A HID device that no hidraw node serves (hidraw not bound) has no interface here, and
        // its descriptor is not read.
        std::optional<DescriptorCaps> read;
        ForEachEntry(*device / "hidraw", [&](const fs::directory_entry& classDevice) {
            Node node;
            node.name = classDevice.path().filename().string();
            if (!IsHidrawName(node.name, node.number)) return;
            if (!read) read = CollectionCaps(*device / "report_descriptor");
            const DescriptorCaps& caps = *read;
            KeyOfDevice(*device, node);
            node.collections = CollectionCount(caps);
            if (caps.Accepted()) node.caps = caps.collections;
            nodes.push_back(std::move(node));
        });
    });
    if (list.error == 0) list.interfaces = InterfacesOf(nodes, roots);
    return list;
}

std::string ReadSysfsText(const std::string& file) {
    std::string text;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char page[4096];
    ssize_t n = 0;
    while ((n = read(fd, page, sizeof page)) < 0 && errno == EINTR) {
    }
    if (n > 0) text.assign(page, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

int ReadSysfsDescriptor(dev_t node, const SystemRoots& roots, std::vector<std::uint8_t>& bytes) {
    return ReadDescriptorFile(CharDeviceLink(node, roots) + "/device/report_descriptor", bytes);
}

std::uint16_t UsbVersion(dev_t node, const SystemRoots& roots) {
    const std::optional<std::string> hidDevice = HidDeviceOfClassLink(CharDeviceLink(node, roots));
    if (!hidDevice) return 0;
    fs::path dir = *hidDevice;
    // Looks at the HID device, the USB interface and the USB device, in that order. A fourth level
    // could be the hub above, whose own bcdDevice would then pass for the device's.
    for (int level = 0; level < 3 && dir.has_relative_path(); ++level, dir = dir.parent_path())
        if (const auto version = BcdDevice(ReadSysfsText((dir / "bcdDevice").string()))) return *version;
    return 0;
}

std::optional<ParsedPath> ParseDevicePath(std::string_view path, const SystemRoots& roots) {
    const std::string prefix = roots.dev + "/hidraw";
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = path.substr(prefix.size());
    const std::size_t amp = rest.find('&');
    std::size_t number = 0;
    if (!ParseDecimal(rest.substr(0, amp), number)) return std::nullopt;
    // Without a mark amp is npos, and min turns it into the length of the rest, so the node is the
    // whole path.
    ParsedPath parsed{std::string(path.substr(0, prefix.size() + std::min(amp, rest.size()))), 0};
    if (amp == std::string_view::npos) return parsed;

    const std::string_view mark = rest.substr(amp);
    std::size_t collection = 0;
    // Six characters are "&col" and two digits: "&col1" and "&col00" are refused, "&col02" gives
    // index 1. Whether the node has that many collections is not checked here.
    if (mark.substr(0, 4) != "&col" || mark.size() < 6 || !ParseDecimal(mark.substr(4), collection) || collection == 0)
        return std::nullopt;
    parsed.collection = collection - 1;
    return parsed;
}

}  // namespace tessarin::hidraw
