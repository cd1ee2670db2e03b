// What the hidraw backend adds beyond ApiDeclarations: how it turns /sys/class/hidraw into the
// list of HID interfaces that the setup calls enumerate, and where it looks for sysfs and /dev.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/api_declarations.h"
#include "device/arrivals.h"

namespace tessarin::hidraw {

// The tests point these at a tree of their own; the program never changes them.
struct SystemRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
};
void SetSystemRoots(SystemRoots roots);
const SystemRoots& CurrentSystemRoots();

// One enumerated interface: a top-level collection of one hidraw node. Its device path is the
// node, plus "&colNN" (NN from 01) when the node's descriptor holds more than one collection,
// as Windows gives every top-level collection an interface of its own.
struct InterfaceEntry {
    std::string devicePath;
    std::string node;
    // ListInterfacesWithIds only: the collection's record as the descriptor in sysfs gives it,
    // readable without access to the node (none when it cannot be read or is malformed).
    std::optional<api::HIDP_CAPS> caps;
};

// The present interfaces, in an order that does not depend on the order in which the devices
// appeared: by the sysfs path of each node's HID device without its instance number (for USB,
// the port and interface it sits on), then by that instance number, then by node name.
// A node whose report descriptor cannot be read or is malformed is one interface (no mark).
struct InterfaceList {
    std::vector<InterfaceEntry> interfaces;
    int error = 0;  // errno when sysfs could not be listed; a missing hidraw class is no error
};
InterfaceList ListInterfaces(const SystemRoots& roots);

// The interfaces of the HID devices with these IDs, in ListInterfaces' order, from one listing
// of /sys/bus/hid/devices: the kernel names each HID device BUS:VENDOR:PRODUCT.NNNN, so of the
// other devices nothing is read but their names, and no node is opened.
struct InterfacesWithIdsList {
    std::vector<InterfaceEntry> interfaces;
    std::size_t others = 0;  // the HID devices passed over by their names
    int error = 0;           // errno when the listing could not be read; none without HID devices
};
inline constexpr const char* kHidDevicesDir = "/bus/hid/devices";  // below the sysfs root
InterfacesWithIdsList ListInterfacesWithIds(const SystemRoots& roots, std::uint16_t vendor, std::uint16_t product);

// "/dev/hidraw3&col02" -> node "/dev/hidraw3", collection index 1. Only paths under the /dev
// root of the form hidrawN[&colNN] are device paths of this backend.
struct ParsedPath {
    std::string node;
    std::size_t collection = 0;  // 0-based
};
std::optional<ParsedPath> ParseDevicePath(std::string_view path, const SystemRoots& roots);

// The report descriptor of the HID device that a character device (a hidraw node) belongs to,
// from its sysfs `report_descriptor` (/sys/dev/char/MAJ:MIN/device), at most one byte more than
// any device may have so that the parser sees an overlong one. Fills `bytes` and returns 0, or
// the errno of what failed.
int ReadSysfsDescriptor(dev_t node, const SystemRoots& roots, std::vector<std::uint8_t>& bytes);

// The text of a sysfs attribute (at most a page, as the kernel gives no more); empty when it
// cannot be read.
std::string ReadSysfsText(const std::string& file);

// The sysfs path of the HID device that a hidraw class device belongs to, read from the link
// that names the class device (/sys/class/hidraw/hidrawN or /sys/dev/char/MAJ:MIN, each
// pointing at .../HID-DEVICE/hidraw/hidrawN) with one readlink; none for anything else.
std::optional<std::string> HidDeviceOfClassLink(const std::string& link);

// The bcdDevice of the USB device that a character device (a hidraw node) belongs to, found
// through sysfs (/sys/dev/char/MAJ:MIN: the HID device, the USB interface, the USB device);
// 0 for devices without a USB parent (virtual, Bluetooth, I2C).
std::uint16_t UsbVersion(dev_t node, const SystemRoots& roots);

// The folders udev reads its rules from, the one that wins first.
inline const std::vector<std::string> kUdevRuleFolders = {"/etc/udev/rules.d", "/run/udev/rules.d", "/lib/udev/rules.d",
                                                          "/usr/lib/udev/rules.d"};

// A node whose group may read and write it: a site's group rule (the README's) is in force.
struct NodeGroup {
    std::string name;  // the group's name, or its number when it has none
    std::string mode;  // as ls shows it: crw-rw----
};
// The node's group when it is another than root's and may read and write it; none otherwise
// or when the node cannot be looked at.
std::optional<NodeGroup> GroupGrantOf(const std::string& node);

// What a user whose open of the keyboard's node was refused does: with a group rule in force
// on the node, join that group; else by what the package's rule file is in `folders` (the
// first folder that has it decides, as for udev): missing, switched off (a link to /dev/null,
// or empty), or there, when the user is not the one it grants to.
std::string OpenRemedyFor(const std::vector<std::string>& folders, const std::optional<NodeGroup>& group = {});

// What an event of the hidraw subsystem announces, from its action, its node as udev names it
// (none for some kernel events) and its sysfs name: an arrival or removal of `dev`/hidrawN, or
// nothing. libudev has refused what came neither from the kernel nor from udevd (a netlink
// message sent by another process, a sender that is not root); what is left is still read only
// as a hidraw node's event: a name of "hidraw" and digits, and a node, where given, of that name.
std::optional<ArrivalEvent> HidrawArrival(const char* action, const char* devnode, const char* sysname,
                                          const std::string& dev, std::chrono::steady_clock::time_point at);

}  // namespace tessarin::hidraw
