// tessarin-uhid-keyboard: creates the emulated devices, runs one command as an ordinary user
// beside them, and writes what the devices saw as JSON. Runs only inside the test guest.
//   tessarin-uhid-keyboard --vendor 0xFFF0 --report FILE [--user UID] [--config 0xCC] [--udev]
//                          [--bus uhid|usb] ROLE[:SERIAL][@MS]... -- COMMAND [ARG...]
// --config is the configuration byte that every configurable keyboard holds at the start;
// --bus usb makes them USB devices served over USB/IP through vhci-hcd (uhid by default);
// SERIAL is a device's serial string (else one of its own);
// ROLE@MS plugs that device in MS milliseconds after the command started, ROLE@/FILE once the
// command has made FILE (when it is ready for the device, however long that took). Without --udev the
// emulator gives the user the nodes it may open, as a uaccess rule would; with it (udevd runs)
// the rules decide, and the command starts once udevd has handled the first devices. A device
// plugged in later without --udev has its node made for the user before the kernel announces
// it, so that the command's first open succeeds however late this process runs.
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "uhid_keyboard.h"
#include "usbip_keyboard.h"

namespace {

// Present only in the test guest's initramfs: an emulated keyboard never appears on a
// developer's desktop.
constexpr const char* kGuestMarker = "/etc/tessarin-test-guest";

int Usage(const std::string& problem) {
    std::cerr << "tessarin-uhid-keyboard: " << problem
              << "\nusage: tessarin-uhid-keyboard --vendor 0xVVVV --report FILE [--user UID] "
                 "[--config 0xCC] [--udev] [--bus uhid|usb] "
                 "keyboard|tolerated|largest|unplugging|split|decoy|locked|locked-keyboard|"
                 "silent|short|foreign|drops-after-save|slow|unplugs-between|fails-transfer[:SERIAL][@MS]... "
                 "-- COMMAND [ARG...]\n";
    return 2;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%s%02X", text.empty() ? "" : " ", b);
        text += digits;
    }
    return text;
}

// hidraw's character major, from the kernel's list of drivers; 0 when not found.
unsigned HidrawMajor() {
    std::ifstream devices("/proc/devices");
    for (std::string line; std::getline(devices, line);) {
        unsigned major = 0;
        char name[32] = {};
        if (std::sscanf(line.c_str(), "%u %31s", &major, name) == 2 && std::strcmp(name, "hidraw") == 0) return major;
    }
    return 0;
}

// Makes the node that the next hidraw device will get (the kernel gives the lowest free
// minor) as the user's, before the device exists: devtmpfs then leaves a node that is there
// alone, and the device's announcement finds it open to the user. A node left by an earlier
// device of that minor (devtmpfs removes only its own) is replaced. Returns the node, or
// empty with the reason.
std::string NodeMadeFirst(uid_t user, std::string& why) {
    const unsigned major = HidrawMajor();
    if (major == 0) {
        why = "hidraw's major is not in /proc/devices";
        return {};
    }
    for (unsigned minor = 0; minor < 64; ++minor) {
        if (std::filesystem::exists("/sys/class/hidraw/hidraw" + std::to_string(minor))) continue;
        const std::string node = "/dev/hidraw" + std::to_string(minor);
        unlink(node.c_str());
        if (mknod(node.c_str(), S_IFCHR | 0600, makedev(major, minor)) != 0 || chown(node.c_str(), user, user) != 0) {
            why = node + ": " + std::strerror(errno);
            return {};
        }
        return node;
    }
    why = "no free hidraw minor";
    return {};
}

// When each /dev/hidraw* node was made, as this process hears of it (inotify on /dev): where an
// arrival starts, for the benchmark of arrival to first request.
class NodeClock {
public:
    NodeClock() : fd_(inotify_init1(IN_CLOEXEC)), wake_(eventfd(0, EFD_CLOEXEC)) {
        if (fd_ >= 0 && wake_ >= 0 && inotify_add_watch(fd_, "/dev", IN_CREATE) >= 0)
            thread_ = std::thread([this] { Run(); });
    }
    ~NodeClock() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (fd_ >= 0) close(fd_);
        if (wake_ >= 0) close(wake_);
    }
    NodeClock(const NodeClock&) = delete;
    NodeClock& operator=(const NodeClock&) = delete;

    // The latest creation of `node`, on the monotonic clock of the devices' records.
    std::optional<std::int64_t> CreatedAt(const std::string& node) const {
        std::lock_guard lock(mutex_);
        const auto it = created_.find(node);
        return it == created_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    void Run() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            const std::int64_t at = tessarin::uhid::MonotonicMicroseconds();
            for (ssize_t k = 0; k < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + k);
                const std::string name = event->len > 0 ? event->name : "";
                if (name.rfind("hidraw", 0) == 0) {
                    std::lock_guard lock(mutex_);
                    created_["/dev/" + name] = at;
                }
                k += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int fd_;
    int wake_;
    mutable std::mutex mutex_;
    std::map<std::string, std::int64_t> created_;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace tessarin::uhid;
    if (access(kGuestMarker, F_OK) != 0)
        return Usage(std::string("refusing to run outside the test guest (no ") + kGuestMarker + ")");

    unsigned long vendor = 0x10000;
    std::string reportFile;
    uid_t user = 1000;
    unsigned long config = 0;
    bool udev = false;
    bool usb = false;
    std::vector<DeviceSpec> specs;
    std::vector<std::string> serials;
    std::vector<long> laterMs;            // per device; -1 for one there from the start
    std::vector<std::string> laterFiles;  // per device; the file that plugs it, or empty
    int k = 1;
    for (; k < argc && std::strcmp(argv[k], "--") != 0; ++k) {
        const std::string arg = argv[k];
        if ((arg == "--vendor" || arg == "--report" || arg == "--user" || arg == "--config" || arg == "--bus") &&
            k + 1 >= argc)
            return Usage(arg + " needs a value");
        if (arg == "--vendor") {
            vendor = std::strtoul(argv[++k], nullptr, 0);
        } else if (arg == "--report") {
            reportFile = argv[++k];
        } else if (arg == "--config") {
            config = std::strtoul(argv[++k], nullptr, 0);
        } else if (arg == "--bus") {
            const std::string bus = argv[++k];
            if (bus != "usb" && bus != "uhid") return Usage("--bus is uhid or usb");
            usb = bus == "usb";
        } else if (arg == "--udev") {
            udev = true;
        } else if (arg == "--user") {
            user = static_cast<uid_t>(std::strtoul(argv[++k], nullptr, 0));
        } else {
            // ROLE[:SERIAL][@MS]: plugged in MS milliseconds after the command started.
            const std::size_t at = arg.find('@');
            const std::string device = arg.substr(0, at);
            const std::size_t colon = device.find(':');
            Role role;
            if (!ParseRole(device.substr(0, colon), role)) return Usage("unknown device \"" + arg + "\"");
            specs.push_back({});  // filled once the vendor is known
            specs.back().role = role;
            serials.push_back(colon == std::string::npos ? "" : device.substr(colon + 1));
            const bool byFile = at != std::string::npos && arg[at + 1] == '/';
            laterFiles.push_back(byFile ? arg.substr(at + 1) : std::string());
            laterMs.push_back(at == std::string::npos ? -1
                              : byFile                ? 0
                                                      : std::strtol(arg.c_str() + at + 1, nullptr, 10));
        }
    }
    if (vendor > 0xFFFF) return Usage("--vendor 0xVVVV is required");
    if (reportFile.empty()) return Usage("--report FILE is required");
    if (config > 0xFF) return Usage("--config takes one byte");
    if (k + 1 >= argc) return Usage("no command after --");
    for (std::size_t d = 0; d < specs.size(); ++d) {
        specs[d] = MakeSpec(specs[d].role, static_cast<std::uint16_t>(vendor));
        specs[d].config = static_cast<std::uint8_t>(config);
        specs[d].serial = serials[d];
    }

    std::vector<DeviceSpec> now, later;
    std::vector<long> delays;
    std::vector<std::string> triggers;
    for (std::size_t d = 0; d < specs.size(); ++d) {
        if (laterMs[d] < 0) {
            now.push_back(specs[d]);
        } else {
            later.push_back(specs[d]);
            delays.push_back(laterMs[d]);
            triggers.push_back(laterFiles[d]);
        }
    }
    const NodeClock nodes;
    std::unique_ptr<Keyboards> keyboards;
    if (usb) {
        keyboards = std::make_unique<tessarin::usbip::Bench>(now);
    } else {
        keyboards = std::make_unique<Bench>(now);
    }
    Keyboards& bench = *keyboards;
    if (!bench.Error().empty()) {
        std::cerr << "tessarin-uhid-keyboard: " << bench.Error() << "\n";
        return 1;
    }
    // devtmpfs makes every node root's alone (0600); as a uaccess rule would, the user gets
    // the nodes it may open, and the locked ones stay root's. Under udevd its rules do.
    if (udev && std::system("udevadm settle --timeout=10") != 0) {
        std::cerr << "tessarin-uhid-keyboard: udevadm settle failed\n";
        return 1;
    }
    for (const DeviceRecord& r : bench.Records()) {
        if (!udev && UserMayOpen(r.role) && chown(r.node.c_str(), user, user) != 0) {
            std::perror(("tessarin-uhid-keyboard: chown " + r.node).c_str());
            return 1;
        }
    }

    // The user's own groups, as a login gives them (the README's group rule needs them); looked
    // up before the fork, since the serving threads may hold the allocator's lock.
    std::vector<gid_t> groups;
    if (const passwd* entry = getpwuid(user)) {
        int count = 16;
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(entry->pw_name, user, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            getgrouplist(entry->pw_name, user, groups.data(), &count);
        }
        groups.resize(static_cast<std::size_t>(count));
    }

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(126);
        execvp(argv[k + 1], argv + k + 1);
        std::perror(argv[k + 1]);
        _exit(127);
    }
    // The later devices, in their order, each at its time (those of one time one right after
    // the other), given to the user as they appear, as a uaccess rule would once udevd ran.
    int status = 0;
    bool ended = false;
    for (std::size_t d = 0; child > 0 && !ended && d < later.size(); ++d) {
        std::this_thread::sleep_until(started + std::chrono::milliseconds(delays[d]));
        // A file the command makes: no device for a command that ended without making it.
        while (!triggers[d].empty() && access(triggers[d].c_str(), F_OK) != 0 && !ended) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (ended) break;
        std::string why;
        const bool first = !udev && UserMayOpen(later[d].role);
        const std::string made = first ? NodeMadeFirst(user, why) : std::string();
        if (first && made.empty())
            std::cerr << "tessarin-uhid-keyboard: the node cannot be made first: " << why << "\n";
        const std::string node = bench.Plug(later[d], why);
        if (node.empty()) {
            std::cerr << "tessarin-uhid-keyboard: " << why << "\n";
        } else if (first && node != made) {
            // Then it is the kernel's, root's alone, given to the user late: a load can make
            // that too late for the command, so it is said.
            std::cerr << "tessarin-uhid-keyboard: the device got " << node << ", not " << made << "\n";
            if (chown(node.c_str(), user, user) != 0) std::perror(("tessarin-uhid-keyboard: chown " + node).c_str());
        }
    }
    if (child < 0 || (!ended && waitpid(child, &status, 0) != child)) {
        std::perror("tessarin-uhid-keyboard: running the command");
        return 1;
    }

    nlohmann::json devices = nlohmann::json::array();
    for (const DeviceRecord& r : bench.Records()) {
        nlohmann::json reports = nlohmann::json::array();
        for (const auto& report : r.setReports) reports.push_back(HexBytes(report));
        nlohmann::json transfers = nlohmann::json::array();
        for (const Transfer& t : r.transfers)
            transfers.push_back({{"report", t.set ? "set" : "get"}, {"atMicroseconds", t.atMicroseconds}});
        const std::optional<std::int64_t> created = nodes.CreatedAt(r.node);
        devices.push_back({{"role", RoleName(r.role)},
                           {"node", r.node},
                           {"serial", r.serial},
                           {"port", r.port},
                           {"config", r.config},
                           {"unplugged", r.unplugged},
                           {"setReports", reports},
                           {"getReports", r.getReports},
                           {"transfers", transfers},
                           {"nodeCreatedAtMicroseconds", created ? nlohmann::json(*created) : nlohmann::json()}});
    }
    std::ofstream(reportFile) << nlohmann::json{{"devices", devices}}.dump(2) << "\n";
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
