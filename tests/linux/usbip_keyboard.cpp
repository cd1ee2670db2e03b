// The emulated USB devices, served over USB/IP through vhci-hcd. The kernel sends each request
// as a 48-byte big-endian header (USBIP_CMD_SUBMIT, the setup packet in it for endpoint 0, OUT
// data after it) and expects USBIP_RET_SUBMIT with the same sequence number; a request it gives
// up on comes back as USBIP_CMD_UNLINK, which is answered with USBIP_RET_UNLINK. A request held
// unanswered (the interrupt IN endpoint, a silent keyboard) stays so until unlinked.
#include "usbip_keyboard.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tessarin::usbip {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kCmdSubmit = 1, kCmdUnlink = 2, kRetSubmit = 3, kRetUnlink = 4;
constexpr std::uint32_t kDirectionIn = 1;
constexpr int kFullSpeed = 2;  // enum usb_device_speed's USB_SPEED_FULL
constexpr const char* kVhci = "/sys/devices/platform/vhci_hcd.0";

std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void PutBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteSysfs(const std::string& file, const std::string& text, int& error) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) {
        error = errno;
        return false;
    }
    const bool written = std::fputs(text.c_str(), f) >= 0 && std::fflush(f) == 0;
    error = written ? 0 : errno;
    std::fclose(f);
    return written;
}

// The high-speed ports of every vhci-hcd controller, in order: each controller has as many
// super-speed ports after its high-speed ones, which a full-speed device cannot take.
std::vector<int> HighSpeedPorts() {
    int ports = 0;
    std::ifstream(std::string(kVhci) + "/nports") >> ports;
    int controllers = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/devices/platform", ec))
        if (entry.path().filename().string().rfind("vhci_hcd.", 0) == 0) ++controllers;
    std::vector<int> free;
    if (controllers == 0 || ports <= 0) return free;
    const int perHub = ports / controllers / 2;
    for (int port = 0; port < ports; ++port)
        if (perHub > 0 && (port / perHub) % 2 == 0) free.push_back(port);
    return free;
}

std::mutex attaching;  // one attach at a time in this process: each takes the next free port

void Append(std::vector<std::uint8_t>& to, std::initializer_list<int> bytes) {
    for (int b : bytes) to.push_back(static_cast<std::uint8_t>(b));
}

}  // namespace

struct Device::Submit {
    std::uint32_t seqnum = 0;
    std::uint32_t direction = 0;
    std::uint32_t ep = 0;
    std::uint32_t length = 0;  // transfer_buffer_length
    std::uint8_t setup[8] = {};
    int requestType() const { return setup[0]; }
    int request() const { return setup[1]; }
    int value() const { return setup[2] | setup[3] << 8; }
    int index() const { return setup[4] | setup[5] << 8; }
    int wLength() const { return setup[6] | setup[7] << 8; }
};

Device::Device(DeviceSpec plan) : spec_(std::move(plan)) {
    serial_ = uhid::SerialOf(spec_);
    record_.label = spec_.label;
    record_.serial = serial_;
    record_.role = spec_.role;
    record_.config = spec_.config;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error_ = std::string("socketpair: ") + std::strerror(errno);
        return;
    }
    fd_ = pair[0];
    {
        std::lock_guard lock(attaching);
        int error = ENOENT;
        for (int port : HighSpeedPorts()) {
            const std::string line = std::to_string(port) + " " + std::to_string(pair[1]) + " " +
                                     std::to_string(0x10000 + port + 2) + " " + std::to_string(kFullSpeed);
            if (WriteSysfs(std::string(kVhci) + "/attach", line, error)) {
                port_ = port;
                break;
            }
            if (error != EBUSY) break;
        }
        if (port_ < 0)
            error_ = std::string("attaching to vhci-hcd (") + kVhci + "/attach): " + std::strerror(error);
    }
    close(pair[1]);  // the kernel holds its own reference to its end
    if (port_ >= 0) thread_ = std::thread([this] { Serve(); });
}

Device::~Device() {
    Unplug();
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (std::thread& reply : late_) reply.join();
    if (fd_ >= 0) close(fd_);
    // A detach only starts the disconnect: wait until the node is gone, or the next run's
    // search would still meet it.
    const std::string node = Record().node;
    for (int wait = 0; !node.empty() && wait < 1000; ++wait) {
        std::error_code ec;
        if (!fs::exists("/sys/class/hidraw/" + node.substr(5), ec)) break;
        usleep(10000);
    }
}

std::string Device::WaitForNode() {
    const std::string node = uhid::WaitForHidraw(serial_, 15);
    if (node.empty()) return node;
    // .../usbB/B-P/B-P:1.0/0003:VVVV:PPPP.NNNN: the USB device's name is its bus and port.
    std::error_code ec;
    const fs::path hid = fs::canonical("/sys/class/hidraw/" + node.substr(5) + "/device", ec);
    const std::string interface = hid.parent_path().filename().string();
    std::lock_guard lock(mutex_);
    record_.node = node;
    record_.port = interface.substr(0, interface.find(':'));
    return node;
}

void Device::Unplug() {
    {
        std::lock_guard lock(mutex_);
        if (port_ < 0 || record_.unplugged) return;
        record_.unplugged = true;
    }
    int error = 0;
    WriteSysfs(std::string(kVhci) + "/detach", std::to_string(port_), error);
}

DeviceRecord Device::Record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

void Device::Serve() {
    std::uint8_t header[48];
    while (ReadAll(fd_, header, sizeof header)) {
        const std::uint32_t command = Be32(header);
        const std::uint32_t seqnum = Be32(header + 4);
        if (command == kCmdUnlink) {
            const std::uint32_t target = Be32(header + 20);
            bool held = false;
            {
                std::lock_guard lock(mutex_);
                held = pending_.erase(target) > 0;
            }
            std::uint8_t reply[48] = {};
            PutBe32(reply, kRetUnlink);
            PutBe32(reply + 4, seqnum);
            PutBe32(reply + 20, static_cast<std::uint32_t>(held ? -ECONNRESET : 0));
            std::lock_guard lock(send_);
            if (!WriteAll(fd_, reply, sizeof reply)) return;
            continue;
        }
        if (command != kCmdSubmit) return;  // not a request of this protocol: end the connection
        Submit submit;
        submit.seqnum = seqnum;
        submit.direction = Be32(header + 12);
        submit.ep = Be32(header + 16);
        submit.length = Be32(header + 24);
        std::memcpy(submit.setup, header + 40, 8);
        std::vector<std::uint8_t> out;
        if (submit.direction != kDirectionIn && submit.length > 0) {
            if (submit.length > 65536) return;
            out.resize(submit.length);
            if (!ReadAll(fd_, out.data(), out.size())) return;
        }
        Answer(submit, out);
    }
}

void Device::Reply(std::uint32_t seqnum, int status, const std::vector<std::uint8_t>& in) {
    std::uint8_t header[48] = {};
    PutBe32(header, kRetSubmit);
    PutBe32(header + 4, seqnum);
    PutBe32(header + 20, static_cast<std::uint32_t>(status));
    PutBe32(header + 24, static_cast<std::uint32_t>(in.size()));
    std::lock_guard lock(send_);
    if (WriteAll(fd_, header, sizeof header)) WriteAll(fd_, in.data(), in.size());
}

void Device::ReplyLater(std::uint32_t seqnum, int status, std::vector<std::uint8_t> in) {
    if (spec_.role != uhid::Role::Slow) {
        Reply(seqnum, status, in);
        return;
    }
    // Only the caller waits: the device's other requests (and the other devices) go on.
    late_.emplace_back([this, seqnum, status, in = std::move(in)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Reply(seqnum, status, in);
    });
}

void Device::Answer(const Submit& c, const std::vector<std::uint8_t>& out) {
    // An OUT transfer's actual length is what it carried; it has no IN data.
    const auto done = [&](int status, std::vector<std::uint8_t> in = {}) {
        if (c.direction != kDirectionIn) {
            std::uint8_t header[48] = {};
            PutBe32(header, kRetSubmit);
            PutBe32(header + 4, c.seqnum);
            PutBe32(header + 20, static_cast<std::uint32_t>(status));
            PutBe32(header + 24, static_cast<std::uint32_t>(status == 0 ? out.size() : 0));
            std::lock_guard lock(send_);
            WriteAll(fd_, header, sizeof header);
            return;
        }
        if (in.size() > c.length) in.resize(c.length);
        Reply(c.seqnum, status, in);
    };
    if (c.ep != 0) {  // the interrupt IN endpoint: no input report is ever sent
        std::lock_guard lock(mutex_);
        pending_.insert(c.seqnum);
        return;
    }
    const int type = c.requestType(), request = c.request();
    if ((type == 0x21 && request == 0x09) || (type == 0xA1 && request == 0x01)) {
        if (c.value() >> 8 == 3) {
            FeatureRequest(c, out);
        } else {
            done(type == 0x21 ? 0 : -EPIPE);  // output reports (the LEDs) are taken, others refused
        }
        return;
    }
    if (type == 0x80 && request == 0x06) {  // GET_DESCRIPTOR
        const int kind = c.value() >> 8;
        if (kind == 1) return done(0, DeviceDescriptor());
        if (kind == 2) return done(0, ConfigurationDescriptor());
        if (kind == 3) {
            std::vector<std::uint8_t> text = StringDescriptor(c.value() & 0xFF);
            return text.empty() ? done(-EPIPE) : done(0, text);
        }
        return done(-EPIPE);  // device qualifier, BOS, ...: a full-speed USB 2.0 device has none
    }
    if (type == 0x81 && request == 0x06) {  // the interface's HID class descriptors
        const int kind = c.value() >> 8;
        if (kind == 0x22) return done(0, spec_.descriptor);
        if (kind == 0x21) {
            const std::vector<std::uint8_t> config = ConfigurationDescriptor();
            return done(0, std::vector<std::uint8_t>(config.begin() + 18, config.begin() + 27));
        }
        return done(-EPIPE);
    }
    if (type == 0x80 && request == 0x00) return done(0, {0, 0});  // GET_STATUS
    if (c.direction == kDirectionIn) return done(-EPIPE);
    done(0);  // SET_ADDRESS, SET_CONFIGURATION, SET_IDLE, SET_PROTOCOL, CLEAR_FEATURE
}

void Device::FeatureRequest(const Submit& c, const std::vector<std::uint8_t>& out) {
    using uhid::Role;
    const Role role = spec_.role;
    const bool set = c.request() == 0x09;
    std::unique_lock lock(mutex_);
    record_.transfers.push_back({set, uhid::MonotonicMicroseconds()});
    const auto hold = [&] { pending_.insert(c.seqnum); };
    const auto unplug = [&] {
        lock.unlock();
        Unplug();
    };
    if (!set) {
        ++record_.getReports;
        if (role == Role::Silent) return hold();
        if (!uhid::IsConfigurable(role)) {
            lock.unlock();
            return Reply(c.seqnum, -EPIPE, {});
        }
        std::vector<std::uint8_t> answer = uhid::ReadAnswer(role, record_.config);
        // As the uhid keyboard's 3 and 1 bytes: the report ID is not on the wire.
        if (role == Role::Short) answer.resize(++getRequests_ % 2 == 1 ? 2 : 0);
        if (answer.size() > c.length) answer.resize(c.length);
        lock.unlock();
        return ReplyLater(c.seqnum, 0, std::move(answer));
    }
    // A report ID other than 0 is the data's first byte.
    std::vector<std::uint8_t> report = out;
    if ((c.value() & 0xFF) != 0 && !report.empty()) report.erase(report.begin());
    record_.setReports.push_back(report);
    const bool isWrite = report.size() >= 3 && report[0] == 0xA1;
    if (uhid::IsConfigurable(role) && isWrite) record_.config = report[2];
    if (role == Role::Unplugging && ++setRequests_ == 2) {
        hold();
        return unplug();
    }
    if (role == Role::DropsAfterSave && isWrite) {
        hold();
        return unplug();
    }
    if (role == Role::Silent) return hold();
    std::uint8_t header[48] = {};
    PutBe32(header, kRetSubmit);
    PutBe32(header + 4, c.seqnum);
    const bool fails = role == Role::FailsTransfer && isWrite;
    PutBe32(header + 20, static_cast<std::uint32_t>(fails ? -EPROTO : 0));
    PutBe32(header + 24, static_cast<std::uint32_t>(fails ? 0 : out.size()));
    lock.unlock();
    if (role == Role::Slow) {
        late_.emplace_back([this, reply = std::vector<std::uint8_t>(header, header + 48)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::lock_guard sending(send_);
            WriteAll(fd_, reply.data(), reply.size());
        });
        return;
    }
    {
        std::lock_guard sending(send_);
        WriteAll(fd_, header, sizeof header);
    }
    if ((role == Role::UnplugsBetween || fails) && isWrite) {
        // Gone once the kernel has taken the answer: a detach before that would leave the
        // request in flight.
        for (int wait = 0; wait < 2000; ++wait) {
            int unread = 0;
            if (ioctl(fd_, SIOCOUTQ, &unread) != 0 || unread == 0) break;
            usleep(1000);
        }
        Unplug();
    }
}

std::vector<std::uint8_t> Device::DeviceDescriptor() const {
    std::vector<std::uint8_t> d;
    Append(d, {18, 1, 0x00, 0x02, 0, 0, 0, 64, spec_.vendor & 0xFF, spec_.vendor >> 8, spec_.product & 0xFF,
               spec_.product >> 8, 0x00, 0x01, 1, 2, 3, 1});
    return d;
}

std::vector<std::uint8_t> Device::ConfigurationDescriptor() const {
    const std::size_t size = spec_.descriptor.size();
    std::vector<std::uint8_t> d;
    Append(d, {9, 2, 34, 0, 1, 1, 0, 0x80, 50});            // one configuration, bus-powered, 100 mA
    Append(d, {9, 4, 0, 0, 1, 3, 0, 0, 0});                 // one HID interface, one endpoint
    Append(d, {9, 0x21, 0x11, 0x01, 0, 1, 0x22, int(size & 0xFF), int(size >> 8)});  // HID 1.11
    Append(d, {7, 5, 0x81, 3, 8, 0, 10});                   // interrupt IN, 8 bytes, 10 ms
    return d;
}

std::vector<std::uint8_t> Device::StringDescriptor(int index) const {
    std::string text;
    switch (index) {
    case 0:
        return {4, 3, 0x09, 0x04};  // English (United States)
    case 1:
        text = "tessarin test";
        break;
    case 2:
        text = "tessarin test " + spec_.label;
        break;
    case 3:
        text = serial_;
        break;
    default:
        return {};
    }
    text.resize(std::min<std::size_t>(text.size(), 126));
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char ch : text) Append(d, {static_cast<unsigned char>(ch), 0});  // ASCII as UTF-16LE
    return d;
}

Bench::Bench(const std::vector<DeviceSpec>& specs) {
    for (const DeviceSpec& plan : specs) {
        std::string why;
        if (Plug(plan, why).empty()) {
            error_ = why;
            return;
        }
    }
}

std::string Bench::Plug(const DeviceSpec& plan, std::string& why) {
    auto device = std::make_unique<Device>(plan);
    if (!device->Error().empty()) {
        why = plan.label + ": " + device->Error();
        return {};
    }
    const std::string node = device->WaitForNode();
    if (node.empty()) {
        why = plan.label + ": no hidraw node appeared within 15 s of its attach";
        return {};
    }
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
    return node;
}

std::vector<DeviceRecord> Bench::Records() const {
    std::lock_guard lock(mutex_);
    std::vector<DeviceRecord> records;
    for (const auto& device : devices_) records.push_back(device->Record());
    return records;
}

}  // namespace tessarin::usbip
