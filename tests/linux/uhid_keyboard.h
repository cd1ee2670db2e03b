// Emulated HID devices on the kernel's uhid: the configurable keyboard (it stores the
// configuration byte of a write request and answers a read) and the devices around it in the
// real-kernel test. They never send an input report, so they cannot type anywhere. The roles,
// records and the bench's surface are shared with the USB keyboard (usbip_keyboard.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <linux/uhid.h>

namespace tessarin::uhid {

enum class Role {
    Keyboard,        // boot keyboard with a 64-byte feature report, no report IDs: the target
    Tolerated,       // the same keyboard, its descriptor with oddities that Linux tolerates
    Largest,         // the same keyboard, its descriptor grown to 4096 bytes
    Unplugging,      // the same keyboard, unplugged when the second feature request arrives
    Split,           // target IDs, but its first top-level collection has no feature report
    Decoy,           // the target's vendor, another product, a tempting feature report
    Locked,          // a node the user may not open
    LockedKeyboard,  // the configurable keyboard, its node the user may not open
    // The configurable keyboard with a fault:
    Silent,          // answers no request at all: the kernel gives up after its 5 s
    Short,           // answers a read with 3 bytes (00 B1 FF), the next with 1 (00), and so on
    Foreign,         // answers a read with the write request's command bytes (00 A1 FF config)
    DropsAfterSave,  // stores a write, then leaves the bus before acknowledging it (EIO)
    Slow,            // answers every request, each after 300 ms
    UnplugsBetween,  // stores and acknowledges a write, then leaves the bus before the next request
    FailsTransfer,   // stores a write, whose transfer then fails (USB: EPROTO) as it leaves the bus
};

struct DeviceSpec {
    std::string label;
    Role role = Role::Keyboard;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::vector<std::uint8_t> descriptor;
    std::uint8_t config = 0;  // stored at the start, for a configurable keyboard
    std::string serial;       // the serial string; empty: one of its own per device
};

// The standard device of a role; `vendor` is the target vendor of the build.
DeviceSpec MakeSpec(Role role, std::uint16_t vendor);
// "keyboard", "tolerated", "largest", "unplugging", "split", "decoy", "locked",
// "locked-keyboard", "silent", "short", "foreign", "drops-after-save", "slow",
// "unplugs-between", "fails-transfer".
bool ParseRole(const std::string& name, Role& role);
const char* RoleName(Role role);
// Whether the guest's ordinary user may open the device's node.
bool UserMayOpen(Role role);
// The keyboards that store the configuration byte of a write request and answer a read.
bool IsConfigurable(Role role);
// A configurable keyboard's answer to a read: its 64 data bytes (report ID 0 is not one).
std::vector<std::uint8_t> ReadAnswer(Role role, std::uint8_t config);
// The serial of a device: the plan's, else one of its own ("tessarin-test-LABEL-PID-N").
std::string SerialOf(const DeviceSpec& plan);
std::int64_t MonotonicMicroseconds();
// Waits (up to `seconds`) for the hidraw node whose HID_UNIQ is `serial`; empty on timeout.
std::string WaitForHidraw(const std::string& serial, int seconds);

// A request as it reached the device, on the monotonic clock: how the settle delay between
// two transfers is measured where it matters, at the keyboard.
struct Transfer {
    bool set = false;                 // a set report (the caller's write or read request), else a get report
    std::int64_t atMicroseconds = 0;  // CLOCK_MONOTONIC
};

// What a device saw, for the checks.
struct DeviceRecord {
    std::string label;
    Role role = Role::Keyboard;
    std::string node;    // /dev/hidrawN
    std::string serial;  // the uniq of the device, its HID_UNIQ: one of its own per device
    std::string port;    // a USB keyboard's BUS-PORT (its USB device's name); empty on uhid
    std::uint8_t config = 0;
    bool unplugged = false;
    std::vector<std::vector<std::uint8_t>> setReports;  // data bytes, report ID stripped
    int getReports = 0;
    std::vector<Transfer> transfers;  // in order of arrival
};

class Device {
public:
    // Opens /dev/uhid and creates the device; Error() says why when that failed.
    explicit Device(DeviceSpec plan);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& Error() const { return error_; }
    // Waits (up to 5 s) for the device's hidraw node and returns it; empty on timeout.
    std::string WaitForNode();
    int Fd() const { return fd_; }
    // Reads one event from the kernel and answers it.
    void HandleEvent();
    void Unplug();
    DeviceRecord Record() const;

private:
    void AnswerSetReport(std::uint32_t id, const std::uint8_t* data, std::size_t size, std::int64_t at);
    void AnswerGetReport(std::uint32_t id, std::int64_t at);
    // Sends a reply now, or after the Slow role's delay from a thread of its own.
    void Reply(const uhid_event& reply);

    DeviceSpec spec_;
    std::string uniq_;
    int fd_ = -1;
    std::string error_;
    mutable std::mutex mutex_;
    DeviceRecord record_;
    int setRequests_ = 0;
    int getRequests_ = 0;
    std::vector<std::thread> late_;  // the Slow role's replies on their way
};

// The devices of one emulator run, whichever bus serves them.
class Keyboards {
public:
    virtual ~Keyboards() = default;
    virtual const std::string& Error() const = 0;
    virtual std::vector<DeviceRecord> Records() const = 0;
    // A device plugged in while the bench is served; its node once it appeared, empty (with
    // the reason in `why`) when it did not.
    virtual std::string Plug(const DeviceSpec& plan, std::string& why) = 0;
};

// Serves every device's events on a thread of its own until destroyed.
class Bench : public Keyboards {
public:
    // Creates the devices in order, each only after the previous one's node exists, so that
    // their instance numbers follow the order given.
    explicit Bench(const std::vector<DeviceSpec>& specs);
    ~Bench() override;

    const std::string& Error() const override { return error_; }
    Device& At(std::size_t index) { return *devices_.at(index); }
    std::size_t Size() const { return devices_.size(); }
    std::vector<DeviceRecord> Records() const override;
    std::string Plug(const DeviceSpec& plan, std::string& why) override;

private:
    void Serve();

    mutable std::mutex mutex_;  // devices_, which Plug grows while Serve runs
    std::vector<std::unique_ptr<Device>> devices_;
    std::string error_;
    int wake_ = -1;     // eventfd that ends Serve
    int changed_ = -1;  // eventfd that tells Serve of a new device
    std::thread thread_;
};

}  // namespace tessarin::uhid
