// The emulated devices of the real-kernel test as USB devices: each served by this process over
// the kernel's USB/IP protocol through vhci-hcd (a socket pair, one end given to the kernel), so
// that usbhid drives it and it has a USB parent (idVendor, serial, port) as a keyboard has. The
// roles, their answers and the record are those of the uhid devices (uhid_keyboard.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "uhid_keyboard.h"

namespace tessarin::usbip {

using uhid::DeviceRecord;
using uhid::DeviceSpec;

class Device {
public:
    // Attaches the device to a free port of vhci-hcd; Error() says why when that failed.
    explicit Device(DeviceSpec plan);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& Error() const { return error_; }
    // Waits (up to 15 s: the hub's debounce and reset come first) for the hidraw node; empty on
    // timeout.
    std::string WaitForNode();
    // Leaves the bus (vhci-hcd's detach), whatever request is in flight.
    void Unplug();
    DeviceRecord Record() const;

private:
    struct Submit;
    void Serve();
    void Answer(const Submit& command, const std::vector<std::uint8_t>& out);
    // What the device does with a feature request (endpoint 0, report type 3).
    void FeatureRequest(const Submit& command, const std::vector<std::uint8_t>& out);
    void Reply(std::uint32_t seqnum, int status, const std::vector<std::uint8_t>& in);
    void ReplyLater(std::uint32_t seqnum, int status, std::vector<std::uint8_t> in);
    std::vector<std::uint8_t> DeviceDescriptor() const;
    std::vector<std::uint8_t> ConfigurationDescriptor() const;
    std::vector<std::uint8_t> StringDescriptor(int index) const;

    DeviceSpec spec_;
    std::string serial_;
    int fd_ = -1;
    int port_ = -1;
    std::string error_;
    mutable std::mutex mutex_;  // record_, pending_, unplugged state
    std::mutex send_;           // one reply at a time on the socket
    DeviceRecord record_;
    std::set<std::uint32_t> pending_;  // requests held unanswered until unlinked
    int getRequests_ = 0;
    int setRequests_ = 0;
    std::vector<std::thread> late_;  // the Slow role's replies on their way
    std::thread thread_;
};

// Serves every device on threads of their own until destroyed.
class Bench : public uhid::Keyboards {
public:
    // Attaches the devices in order, each only after the previous one's node exists.
    explicit Bench(const std::vector<DeviceSpec>& specs);

    const std::string& Error() const override { return error_; }
    std::vector<DeviceRecord> Records() const override;
    std::string Plug(const DeviceSpec& plan, std::string& why) override;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::string error_;
};

}  // namespace tessarin::usbip
