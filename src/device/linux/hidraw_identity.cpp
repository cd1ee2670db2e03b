// Linux: sysfs tells a hidraw node's IDs (the HID device's uevent), serial number (the USB
// device's `serial`, else the uevent) and USB port (where the HID device sits) without opening
// it; a refused open is cured by the udev rule that the package installs.
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <utility>

#include "device/interface_identity.h"
#include "device/linux/hidraw_backend.h"
#include "device/linux/sysfs_text.h"

namespace tessarin {

// Works from names and sysfs alone: "/dev/hidraw3&col02" parses to node "/dev/hidraw3", whose
// facts are then read under /sys/class/hidraw/hidraw3, so the collections of one node share their
// IDs. None when the path is not of this backend's form or the uevent yields no IDs.
std::optional<InterfaceIds> InterfaceIdentity(const std::string& DevicePath) {
    const hidraw::SystemRoots& roots = hidraw::CurrentSystemRoots();
    const auto parsed = hidraw::ParseDevicePath(DevicePath, roots);
    if (!parsed) return std::nullopt;
    // ParseDevicePath accepts only paths that begin with the /dev root and "/hidraw", so the node
    // holds a slash and rfind cannot miss.
    const std::string name = parsed->node.substr(parsed->node.rfind('/') + 1);
    const std::string classDir = roots.sys + "/class/hidraw/" + name;

    std::optional<InterfaceIds> ids = hidraw::IdsInUevent(hidraw::ReadSysfsText(classDir + "/device/uevent"));
    if (!ids) return std::nullopt;
    // The version is an extra: when `dev` gives no numbers the IDs are still returned, and a node
    // without a USB parent gets version 0.
    if (const auto numbers = hidraw::DeviceNumbers(hidraw::ReadSysfsText(classDir + "/dev")))
        ids->VersionNumber = hidraw::UsbVersion(makedev(numbers->first, numbers->second), roots);
    return ids;
}

// A path that does not parse, or a class link that does not lead to a HID device, gives an empty
// location rather than an error.
InterfaceLocation InterfaceLocationOf(const std::string& DevicePath) {
    const hidraw::SystemRoots& roots = hidraw::CurrentSystemRoots();
    const auto parsed = hidraw::ParseDevicePath(DevicePath, roots);
    if (!parsed) return {};
    const std::string name = parsed->node.substr(parsed->node.rfind('/') + 1);
    const auto hidDevice = hidraw::HidDeviceOfClassLink(roots.sys + "/class/hidraw/" + name);
    if (!hidDevice) return {};
    // The serial is the device's own attribute, never a line of the uevent where a USB device
    // has one: the uevent carries the product name unescaped.
    const std::string usbDevice = hidraw::UsbDeviceOf(*hidDevice);
    std::string serial = usbDevice.empty() ? hidraw::UniqInUevent(hidraw::ReadSysfsText(*hidDevice + "/uevent"))
                                           : hidraw::SerialAttribute(hidraw::ReadSysfsText(usbDevice + "/serial"));
    return {std::move(serial), hidraw::UsbPortOf(*hidDevice)};
}

std::optional<UnopenedListing> InterfacesWithIds(std::uint16_t VendorID, std::uint16_t ProductID) {
    const hidraw::SystemRoots& roots = hidraw::CurrentSystemRoots();
    hidraw::InterfacesWithIdsList list = hidraw::ListInterfacesWithIds(roots, VendorID, ProductID);
    UnopenedListing listing;
    listing.Others = list.others;
    // An errno here comes with an empty interface list, yet the listing itself is still returned,
    // so callers must look at Error to tell a failed listing from no match.
    listing.Error = static_cast<std::uint32_t>(list.error);
    listing.Source = roots.sys + hidraw::kHidDevicesDir;
    for (hidraw::InterfaceEntry& entry : list.interfaces)
        listing.Interfaces.push_back({std::move(entry.devicePath), std::move(entry.node), entry.caps});
    return listing;
}

// The path reaches stat as given: a group grant is found only for the bare node, not for a path
// with a "&colNN" mark.
std::string OpenRemedy(const std::string& path) {
    return hidraw::OpenRemedyFor(hidraw::kUdevRuleFolders, hidraw::GroupGrantOf(path));
}

namespace hidraw {

std::optional<NodeGroup> GroupGrantOf(const std::string& node) {
    struct stat status {};
    if (node.empty() || stat(node.c_str(), &status) != 0 || status.st_gid == 0) return std::nullopt;
    // Both bits are required: 0660 passes, 0640 does not.
    if ((status.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return std::nullopt;
    std::string mode = S_ISCHR(status.st_mode) ? "c" : "-";
    const unsigned bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    // The order of `bits` must match "rwx" repeated: i = 4 is S_IWGRP and 4 % 3 picks 'w'. A
    // character device with 0660 becomes "crw-rw----".
    for (std::size_t i = 0; i < 9; ++i) mode += (status.st_mode & bits[i]) != 0 ? "rwx"[i % 3] : '-';
    // getgrgid may reuse its storage on the next call, so the name is copied into the result at
    // once.
    const group* entry = getgrgid(status.st_gid);
    return NodeGroup{entry != nullptr ? entry->gr_name : std::to_string(status.st_gid), mode};
}

// A group grant is answered first, without looking at the rule folders.
std::string OpenRemedyFor(const std::vector<std::string>& folders, const std::optional<NodeGroup>& group) {
    if (group)
        return "the node is the group " + group->name + "'s (" + group->mode +
               "): a site rule grants it to that group; add the user to it (`sudo usermod -aG " + group->name +
               " USER`) and log in again, or run it with sudo";
    constexpr const char* kRule = "70-tessarin-config.rules";
    constexpr const char* kOtherwise =
        "run it with sudo, or give named users the access with the group rule of the README's section "
        "\"Security: what the rule grants\"";
    for (const std::string& folder : folders) {
        const std::string file = folder + "/" + kRule;
        std::error_code error;
        // symlink_status does not follow the link, so a rule that is a link counts as present in
        // this folder and ends the search here.
        const auto status = std::filesystem::symlink_status(file, error);
        if (error || !std::filesystem::exists(status)) continue;
        const auto target = std::filesystem::canonical(file, error);
        // The comparison with /dev/null comes first because file_size fails on a device; a failure
        // returns the largest value, not 0, and so does not count as empty.
        if (!error && (target == "/dev/null" || std::filesystem::file_size(target, error) == 0))
            return "the udev rule " + file + " is switched off; " + kOtherwise;
        return "the udev rule " + file +
               " is installed, and it grants the access only to the user at the local console, not over ssh; " +
               kOtherwise + " (at the console: replug the keyboard)";
    }
    // Reached only when no folder has the rule. Reloading alone leaves existing nodes as they are;
    // the trigger, or a replug, makes udev apply the rules to them.
    return std::string("install the udev rule ") + kRule +
           " (the package does), then run "
           "`sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=hidraw` "
           "or replug the keyboard";
}

}  // namespace hidraw

}  // namespace tessarin
