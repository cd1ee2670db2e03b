// The emulated devices of the real-kernel test on /dev/uhid. A feature report written through
// hidraw reaches uhid with its report-ID byte still in front, and a read must be answered with
// the report ID first: both are handled here, as a USB device would see them.
#include "uhid_keyboard.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "keyboard_descriptors.h"

namespace tessarin::uhid {
namespace {

namespace fs = std::filesystem;

// The roles in the first group look alike to the parser and differ only in how they are served
// later. There is no default case, so a role without one here ends up with the empty descriptor
// below.
std::vector<std::uint8_t> Descriptor(Role role) {
    using namespace descriptors;
    switch (role) {
    case Role::Keyboard:
    case Role::Unplugging:
    case Role::LockedKeyboard:
    case Role::Silent:
    case Role::Short:
    case Role::Foreign:
    case Role::DropsAfterSave:
    case Role::Slow:
    case Role::UnplugsBetween:
    case Role::FailsTransfer:
        return Hex(kConfigurableKeyboard);
    case Role::Tolerated:
        return Hex(kToleratedKeyboard);
    case Role::Largest:
        return LargestKeyboard();
    // Two top-level collections, the keyboard under report ID 1 and the vendor feature under
    // report ID 2, so the feature report is neither unnumbered nor inside the keyboard's
    // collection.
    case Role::Split:
        return Hex("05 01 09 06 A1 01 85 01 " + kBootKeyboardItems + "C0 " + "06 00 FF 09 01 A1 01 85 02 " +
                   kVendorFeature + "C0");
    case Role::Decoy:
        return Hex("06 00 FF 09 01 A1 01 " + kVendorFeature + "C0");
    case Role::Locked:
        return Hex(
            "05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 "
            "95 01 75 05 81 03 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0");
    }
    return {};
}

bool WriteEvent(int fd, const uhid_event& ev) { return write(fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev); }

}  // namespace

// Decides whether a get report is answered with data or with EIO, and whether a set report may
// change the stored configuration. It names the exceptions, so a new role counts as configurable
// until it is listed here.
bool IsConfigurable(Role role) {
    return role != Role::Split && role != Role::Decoy && role != Role::Locked;
}

// The 64 data bytes without a report ID; the caller puts that in front. Configuration 3 gives B1
// FF 03 and then zeros, while Foreign begins with A1, the byte that marks a write in
// AnswerSetReport.
std::vector<std::uint8_t> ReadAnswer(Role role, std::uint8_t config) {
    std::vector<std::uint8_t> data(64, 0);
    data[0] = role == Role::Foreign ? 0xA1 : 0xB1;
    data[1] = 0xFF;
    data[2] = config;
    return data;
}

// WaitForHidraw finds a node by its serial alone, so a generated one has to be unique: the process
// ID separates test processes, the counter the devices within one. With label "slow", process 812
// and the first count it is "tessarin-test-slow-812-1". Each call counts on, which is why the
// Device keeps the result in uniq_.
std::string SerialOf(const DeviceSpec& plan) {
    static std::atomic<int> serial{0};
    if (!plan.serial.empty()) return plan.serial;
    return "tessarin-test-" + plan.label + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

std::int64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication so that it is done in 64 bits; 12 s and
    // 345678 ns give 12000345.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

std::string WaitForHidraw(const std::string& serial, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // With the error code, a missing hidraw class directory is an empty round to be tried
        // again, not an exception.
        for (const auto& entry : fs::directory_iterator("/sys/class/hidraw", ec)) {
            std::ifstream uevent(entry.path() / "device" / "uevent");
            // The whole line has to match, so a serial that merely begins with the wanted one is
            // passed over.
            for (std::string line; std::getline(uevent, line);)
                if (line == "HID_UNIQ=" + serial) return "/dev/" + entry.path().filename().string();
        }
        usleep(10000);
    }
    return {};
}

DeviceSpec MakeSpec(Role role, std::uint16_t vendor) {
    DeviceSpec plan;
    plan.role = role;
    plan.label = RoleName(role);
    plan.vendor = vendor;
    // Split keeps the product ID of the configurable keyboards, so its descriptor is what tells it
    // apart from them.
    plan.product = role == Role::Decoy ? 0x3000 : role == Role::Locked ? 0x1000 : 0x4000;
    plan.descriptor = Descriptor(role);
    return plan;
}

// The inverse of RoleName, found by trying each role in the list; a role left out of it cannot be
// parsed even if it has a name. On failure the caller's role is left as it was.
bool ParseRole(const std::string& name, Role& role) {
    for (Role r :
         {Role::Keyboard, Role::Tolerated, Role::Largest, Role::Unplugging, Role::Split, Role::Decoy, Role::Locked,
          Role::LockedKeyboard, Role::Silent, Role::Short, Role::Foreign, Role::DropsAfterSave, Role::Slow,
          Role::UnplugsBetween, Role::FailsTransfer}) {
        if (name == RoleName(r)) {
            role = r;
            return true;
        }
    }
    return false;
}

const char* RoleName(Role role) {
    switch (role) {
    case Role::Keyboard:
        return "keyboard";
    case Role::Tolerated:
        return "tolerated";
    case Role::Largest:
        return "largest";
    case Role::Unplugging:
        return "unplugging";
    case Role::Split:
        return "split";
    case Role::Decoy:
        return "decoy";
    case Role::Locked:
        return "locked";
    case Role::LockedKeyboard:
        return "locked-keyboard";
    case Role::Silent:
        return "silent";
    case Role::Short:
        return "short";
    case Role::Foreign:
        return "foreign";
    case Role::DropsAfterSave:
        return "drops-after-save";
    case Role::Slow:
        return "slow";
    case Role::UnplugsBetween:
        return "unplugs-between";
    case Role::FailsTransfer:
        return "fails-transfer";
    }
    return "?";
}

// LockedKeyboard has the descriptor, product ID and answers of Keyboard; this result and its name
// are what set it apart.
bool UserMayOpen(Role role) { return role != Role::Locked && role != Role::LockedKeyboard; }

// A failure is kept in error_ rather than thrown, so the creator must look at Error() before
// waiting for the node.
Device::Device(DeviceSpec plan) : spec_(std::move(plan)) {
    uniq_ = SerialOf(spec_);
    record_.label = spec_.label;
    record_.serial = uniq_;
    record_.role = spec_.role;
    record_.config = spec_.config;
    fd_ = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("/dev/uhid: ") + std::strerror(errno);
        return;
    }
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(ev.u.create2.name), sizeof ev.u.create2.name, "tessarin test %s",
                  spec_.label.c_str());
    // The serial must fit this field with its terminating null, because WaitForNode looks for the
    // whole of uniq_ in what the kernel reports.
    std::snprintf(reinterpret_cast<char*>(ev.u.create2.uniq), sizeof ev.u.create2.uniq, "%s", uniq_.c_str());
    ev.u.create2.bus = 0x03;  // BUS_USB, as the keyboard is
    ev.u.create2.vendor = spec_.vendor;
    ev.u.create2.product = spec_.product;
    ev.u.create2.version = 0x0100;
    const std::size_t size = std::min(spec_.descriptor.size(), sizeof ev.u.create2.rd_data);
    ev.u.create2.rd_size = static_cast<std::uint16_t>(size);
    std::memcpy(ev.u.create2.rd_data, spec_.descriptor.data(), size);
    if (!WriteEvent(fd_, ev)) error_ = std::string("UHID_CREATE2: ") + std::strerror(errno);
}

Device::~Device() {
    // The late replies write to fd_ by number, so they must end before it is closed. The serving
    // thread adds to late_, so it must have stopped by now; Bench joins it before its devices go.
    for (std::thread& reply : late_) reply.join();
    if (fd_ >= 0) close(fd_);  // closing destroys the device if it still exists
}

std::string Device::WaitForNode() {
    // The wait of up to 5 s runs without the lock, which is needed only for the record.
    const std::string node = WaitForHidraw(uniq_, 5);
    std::lock_guard lock(mutex_);
    if (!node.empty()) record_.node = node;
    return node;
}

void Device::HandleEvent() {
    uhid_event ev{};
    if (read(fd_, &ev, sizeof ev) <= 0) return;
    // Taken before the request is handled, so the record holds its arrival and not the time of a
    // delayed reply.
    const std::int64_t at = MonotonicMicroseconds();
    switch (ev.type) {
    case UHID_SET_REPORT: {
        const std::size_t size = std::min<std::size_t>(ev.u.set_report.size, sizeof ev.u.set_report.data);
        AnswerSetReport(ev.u.set_report.id, ev.u.set_report.data, size, at);
        break;
    }
    case UHID_GET_REPORT:
        AnswerGetReport(ev.u.get_report.id, at);
        break;
    default:
        break;  // start, stop, open, close, LED output reports
    }
}

void Device::AnswerSetReport(std::uint32_t id, const std::uint8_t* data, std::size_t size, std::int64_t at) {
    {
        std::lock_guard lock(mutex_);
        record_.transfers.push_back({true, at});
        // hidraw passes the caller's buffer as it was: the report-ID byte comes first.
        record_.setReports.emplace_back(data + std::min<std::size_t>(size, 1), data + size);
        const std::vector<std::uint8_t>& report = record_.setReports.back();
        // The bytes 00 A1 00 05 are stored as A1 00 05 and set the configuration to 5. A shorter
        // report is recorded but changes nothing.
        if (IsConfigurable(spec_.role) && report.size() >= 3 && report[0] == 0xA1) record_.config = report[2];
        // Gone before the second request (the Read's) is answered: an unplug after detection
        // that does not race with the caller.
        if (spec_.role == Role::Unplugging && ++setRequests_ == 2) {
            // Setting the flag here keeps a later Unplug from destroying the device a second time.
            // The requests are counted for this role only, and the first is answered as usual.
            record_.unplugged = true;
            uhid_event destroy{};
            destroy.type = UHID_DESTROY;
            WriteEvent(fd_, destroy);
            return;
        }
        // Saved, then gone as a device that re-enumerates after saving: the write is stored
        // and its caller hears only of the device's disappearance.
        if (spec_.role == Role::DropsAfterSave && report.size() >= 3 && report[0] == 0xA1) {
            record_.unplugged = true;
            uhid_event destroy{};
            destroy.type = UHID_DESTROY;
            WriteEvent(fd_, destroy);
            return;
        }
        if (spec_.role == Role::Silent) return;
    }
    // The same test as on the stored report, but on the raw buffer, where the report-ID byte
    // shifts everything by one: four bytes here are three there.
    const bool isWrite = size >= 4 && data[1] == 0xA1;
    uhid_event reply{};
    reply.type = UHID_SET_REPORT_REPLY;
    reply.u.set_report_reply.id = id;
    // The new configuration is already in the record at this point, so for FailsTransfer the save
    // has happened and only its acknowledgement fails.
    reply.u.set_report_reply.err = spec_.role == Role::FailsTransfer && isWrite ? EPROTO : 0;
    // The reply has to go out before Unplug, or the caller would see the device vanish instead of
    // this result. Unplug takes the lock itself, which is why the block above has released it.
    Reply(reply);
    if ((spec_.role == Role::UnplugsBetween || spec_.role == Role::FailsTransfer) && isWrite) Unplug();
}

void Device::Reply(const uhid_event& reply) {
    if (spec_.role != Role::Slow) {
        WriteEvent(fd_, reply);
        return;
    }
    // Only the caller waits: the bench's other devices go on being served meanwhile.
    late_.emplace_back([fd = fd_, reply] {
        // The thread works on its own copies of the descriptor number and the reply, since the
        // caller's reply is gone by the time it wakes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        WriteEvent(fd, reply);
    });
}

void Device::AnswerGetReport(std::uint32_t id, std::int64_t at) {
    uhid_event reply{};
    reply.type = UHID_GET_REPORT_REPLY;
    reply.u.get_report_reply.id = id;
    {
        std::lock_guard lock(mutex_);
        ++record_.getReports;
        record_.transfers.push_back({false, at});
        if (spec_.role == Role::Silent) return;
        if (IsConfigurable(spec_.role)) {
            // Report ID 0, then B1 FF and the stored configuration, zeros to 64 data bytes.
            const std::vector<std::uint8_t> answer = ReadAnswer(spec_.role, record_.config);
            // One byte of report ID, left zero by the initialization, and the 64 data bytes behind
            // it.
            reply.u.get_report_reply.size = 65;
            std::memcpy(reply.u.get_report_reply.data + 1, answer.data(), answer.size());
            // Odd requests get 3 bytes, the report ID with B1 FF but no configuration; even ones
            // get the report ID alone.
            if (spec_.role == Role::Short) reply.u.get_report_reply.size = ++getRequests_ % 2 == 1 ? 3 : 1;
        } else {
            reply.u.get_report_reply.err = EIO;
        }
    }
    Reply(reply);
}

void Device::Unplug() {
    std::lock_guard lock(mutex_);
    // Tested and set under one lock, so repeated calls send a single destroy event.
    if (record_.unplugged) return;
    record_.unplugged = true;
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    WriteEvent(fd_, destroy);
}

DeviceRecord Device::Record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

Bench::Bench(const std::vector<DeviceSpec>& specs) {
    wake_ = eventfd(0, EFD_CLOEXEC);
    changed_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (const DeviceSpec& plan : specs) {
        devices_.push_back(std::make_unique<Device>(plan));
        Device& device = *devices_.back();
        if (!device.Error().empty()) {
            error_ = plan.label + ": " + device.Error();
            return;
        }
        // The kernel asks the new device nothing before its node appears, so no event waits.
        if (device.WaitForNode().empty()) {
            error_ = plan.label + ": no hidraw node appeared within 5 s";
            return;
        }
    }
    // Started last, so the loop above could fill devices_ without the lock. After an early return
    // there is no thread, and the destructor checks for that.
    thread_ = std::thread([this] { Serve(); });
}

Bench::~Bench() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // Serve never reads wake_, so it stays readable and ends the loop even if written while an
        // event is being handled.
        [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0) close(wake_);
    if (changed_ >= 0) close(changed_);
}

std::string Bench::Plug(const DeviceSpec& plan, std::string& why) {
    auto device = std::make_unique<Device>(plan);
    if (!device->Error().empty()) {
        why = plan.label + ": " + device->Error();
        return {};
    }
    const std::string node = device->WaitForNode();
    if (node.empty()) {
        why = plan.label + ": no hidraw node appeared within 5 s";
        return {};
    }
    {
        std::lock_guard lock(mutex_);
        // Added before changed_ is written, so the round that follows the wake-up finds the
        // device. The slow creation and wait above stay outside the lock and hold up neither Serve
        // nor Records.
        devices_.push_back(std::move(device));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(changed_, &one, sizeof one);
    return node;
}

std::vector<DeviceRecord> Bench::Records() const {
    std::lock_guard lock(mutex_);
    std::vector<DeviceRecord> records;
    // Takes each device's lock inside the bench's. Serve releases the bench's lock before handling
    // events, so the two are not nested the other way round.
    for (const auto& device : devices_) records.push_back(device->Record());
    return records;
}

void Bench::Serve() {
    for (;;) {
        // The devices as they are now; a device plugged meanwhile wakes the poll.
        std::vector<Device*> served;
        {
            std::lock_guard lock(mutex_);
            // The plain pointers stay valid without the lock: the vector may grow, but the devices
            // it owns do not move, and they outlive this thread.
            for (const auto& device : devices_) served.push_back(device.get());
        }
        std::vector<pollfd> fds;
        for (Device* device : served) fds.push_back({device->Fd(), POLLIN, 0});
        // The order matters below: with two devices, entries 0 and 1 are theirs, 2 is changed_ and
        // 3 is wake_.
        fds.push_back({changed_, POLLIN, 0});
        fds.push_back({wake_, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds.back().revents != 0) return;
        if (fds[fds.size() - 2].revents != 0) {
            std::uint64_t count = 0;
            // Reading resets the counter, so several plugs may share one wake-up; the next round
            // takes the whole list anew.
            [[maybe_unused]] const ssize_t n = read(changed_, &count, sizeof count);
        }
        for (std::size_t k = 0; k < served.size(); ++k)
            if (fds[k].revents & POLLIN) served[k]->HandleEvent();
    }
}

}  // namespace tessarin::uhid
