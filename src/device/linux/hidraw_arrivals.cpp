// Arrivals and removals of hidraw nodes through a udev monitor. Where udevd runs, its events
// come after the rules did their work, so a node is ready to open when announced; where none
// runs (a container, a bare initramfs) the kernel's own events are all there is, and a node
// may still be root's for a moment when they come.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <libudev.h>

#include "device/arrivals.h"
#include "device/linux/hidraw_backend.h"

namespace tessarin {
namespace {

// Long enough for udevd, were it started late, or a helper that fixes the mode to catch up;
// short enough that a node nobody grants is reported while the operator still looks.
constexpr auto kKernelAccessSettle = std::chrono::milliseconds(1500);

class UdevArrivalMonitor final : public ArrivalMonitor {
public:
    UdevArrivalMonitor(udev* context, udev_monitor* monitor, bool fromUdevd)
        : udev_(context), monitor_(monitor), fromUdevd_(fromUdevd) {}
    ~UdevArrivalMonitor() override {
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
    }
    UdevArrivalMonitor(const UdevArrivalMonitor&) = delete;
    UdevArrivalMonitor& operator=(const UdevArrivalMonitor&) = delete;

    std::string Source() const override { return fromUdevd_ ? "udev" : "kernel"; }

    std::vector<ArrivalEvent> Take() override {
        std::vector<ArrivalEvent> events;
        // The socket does not block: receiving ends when nothing is queued.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            if (auto event = hidraw::HidrawArrival(udev_device_get_action(device), udev_device_get_devnode(device),
                                                   udev_device_get_sysname(device), "/dev", Clock::now()))
                events.push_back(std::move(*event));
            udev_device_unref(device);
        }
        return events;
    }

    std::vector<ArrivalEvent> Wait(Clock::time_point deadline) override {
        return TakeOrSleep(deadline, [this](std::chrono::milliseconds rest) {
            pollfd watched{udev_monitor_get_fd(monitor_), POLLIN, 0};
            return !(poll(&watched, 1, static_cast<int>(rest.count())) < 0 && errno == EINTR);
        });
    }

    int Descriptor() const override { return udev_monitor_get_fd(monitor_); }

    bool EventsAfterRules() const override { return fromUdevd_; }

    bool Settled(const std::string& path) const override {
        const std::string::size_type slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        udev_device* device = udev_device_new_from_subsystem_sysname(udev_, "hidraw", name.c_str());
        // One that is gone or unknown to udev is left to the search to say so.
        if (device == nullptr) return true;
        const bool initialised = udev_device_get_is_initialized(device) > 0;
        udev_device_unref(device);
        return initialised;
    }

    Clock::duration AccessSettleTime() const override {
        return fromUdevd_ ? Clock::duration::zero() : Clock::duration(kKernelAccessSettle);
    }

private:
    udev* udev_;
    udev_monitor* monitor_;
    bool fromUdevd_;
};

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::optional<ArrivalEvent> hidraw::HidrawArrival(const char* action, const char* devnode, const char* sysname,
                                                  const std::string& dev, std::chrono::steady_clock::time_point at) {
    if (action == nullptr || sysname == nullptr) return std::nullopt;
    const std::string_view name = sysname;
    constexpr std::string_view kPrefix = "hidraw";
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 9 ||
        name.substr(0, kPrefix.size()) != kPrefix ||
        name.find_first_not_of("0123456789", kPrefix.size()) != std::string_view::npos)
        return std::nullopt;
    std::string path = dev + "/" + std::string(name);
    if (devnode != nullptr && path != devnode) return std::nullopt;
    if (std::strcmp(action, "add") == 0) return ArrivalEvent{ArrivalEvent::Kind::Added, std::move(path), at};
    if (std::strcmp(action, "remove") == 0) return ArrivalEvent{ArrivalEvent::Kind::Removed, std::move(path), at};
    return std::nullopt;
}

std::unique_ptr<ArrivalMonitor> OpenArrivalMonitor(std::string& why) {
    udev* context = udev_new();
    if (context == nullptr) {
        why = Reason("udev is not available");
        return nullptr;
    }
    // udevd's control socket is there exactly while it runs; its events then are the ones
    // that come after the rules.
    const bool fromUdevd = access("/run/udev/control", F_OK) == 0;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, fromUdevd ? "udev" : "kernel");
    if (monitor == nullptr) {
        why =
            Reason(fromUdevd ? "the udev events cannot be received" : "the kernel's device events cannot be received");
        udev_unref(context);
        return nullptr;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        why = Reason("the device events cannot be received");
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevArrivalMonitor>(context, monitor, fromUdevd);
}

}  // namespace tessarin
