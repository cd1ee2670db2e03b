// tessarin-uhid-keyboard: creates the emulated devices, runs one command as an ordinary user
// beside them, and writes what the devices saw as JSON. Runs only inside the test guest.
//   tessarin-uhid-keyboard --vendor 0xFFF0 --report FILE [--user UID] [--config 0xCC] [--udev]
//                          [--bus uhid|usb] ROLE[:SERIAL][@MS]... -- COMMAND [ARG...]
//   tessarin-uhid-keyboard --vendor 0xFFF0 --report FILE [--user UID] [--config 0xCC] [--udev]
//                          --day N [--hub H] -- COMMAND [ARG...]
//   tessarin-uhid-keyboard --hold-lock NODE FILE
// --config is the configuration byte that every configurable keyboard holds at the start;
// --bus usb makes them USB devices served over USB/IP through vhci-hcd (uhid by default);
// SERIAL is a device's serial string (else one of its own);
// ROLE@MS plugs that device in MS milliseconds after the command started, ROLE@/FILE once the
// command has made FILE (when it is ready for the device, however long that took). Without --udev the
// emulator gives the user the nodes it may open, as a uaccess rule would; with it (udevd runs)
// the rules decide, and the command starts once udevd has handled the first devices. A device
// plugged in later without --udev has its node made for the user before the kernel announces
// it, so that the command's first open succeeds however late this process runs.
// --day N is a day at the bench on uhid: N keyboards plugged in after the command started, H
// at a time (4 by default), each hub once every keyboard of the one before was configured (its
// read-back after the write reached it) and unplugged, so that no timing is guessed; the
// kernel's hidraw minors are reused. The report then gives each keyboard's node creation as it
// was while the keyboard was there, and the command's resident memory after the first hub
// and after the last.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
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
                 "-- COMMAND [ARG...]\n"
                 "       tessarin-uhid-keyboard --vendor 0xVVVV --report FILE [--user UID] [--config 0xCC] [--udev] "
                 "--day N [--hub H] -- COMMAND [ARG...]\n";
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

// VmRSS of a process in KiB; -1 when it cannot be read.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Whether a configurable keyboard's record shows a read after a write request: the read-back
// that ends a write (a day's keyboards hold another configuration, so each is written).
bool ReadBackAfterWrite(const tessarin::uhid::DeviceRecord& r) {
    std::size_t sets = 0;
    bool written = false;
    for (const tessarin::uhid::Transfer& t : r.transfers) {
        if (!t.set) {
            if (written) return true;
            continue;
        }
        if (sets < r.setReports.size() && !r.setReports[sets].empty() && r.setReports[sets][0] == 0xA1) written = true;
        ++sets;
    }
    return false;
}

struct Day {
    std::vector<std::optional<std::int64_t>> nodeCreated;  // per keyboard, in plug order
    long residentAfterFirstHub = -1;
    long residentAfterLastHub = -1;
    std::string failure;  // why the day ended early; empty when every keyboard was configured
};

// Plugs `count` keyboards, `hub` at a time, each hub once the one before was configured and
// unplugged; ends early (with the reason) when a keyboard is not configured within a minute
// or the command ends.
Day RunDay(tessarin::uhid::Bench& bench, const NodeClock& nodes, const tessarin::uhid::DeviceSpec& plan,
           std::size_t count, std::size_t hub, bool udev, uid_t user, pid_t child) {
    using namespace tessarin::uhid;
    Day day;
    for (std::size_t first = 0; first < count; first += hub) {
        const std::size_t last = std::min(count, first + hub);
        std::vector<std::string> hubNodes;
        for (std::size_t d = first; d < last; ++d) {
            std::string why;
            if (!udev && NodeMadeFirst(user, why).empty()) {
                day.failure = "the node cannot be made first: " + why;
                return day;
            }
            const std::string node = bench.Plug(plan, why);
            if (node.empty()) {
                day.failure = why;
                return day;
            }
            hubNodes.push_back(node);
        }
        // Polled: the command's own pace decides, and a minute is far beyond any.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (std::size_t d = first; d < last;) {
            if (ReadBackAfterWrite(bench.At(d).Record())) {
                ++d;
                continue;
            }
            siginfo_t ended{};  // not reaped: main waits for it
            if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == child) {
                day.failure = "the command ended before keyboard " + std::to_string(d + 1) + " was configured";
                return day;
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                day.failure = "keyboard " + std::to_string(d + 1) + " (" + hubNodes[d - first] +
                              ") was not configured within a minute";
                return day;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (std::size_t d = first; d < last; ++d) day.nodeCreated.push_back(nodes.CreatedAt(hubNodes[d - first]));
        if (first == 0) day.residentAfterFirstHub = ResidentKiB(child);
        if (last == count) day.residentAfterLastHub = ResidentKiB(child);
        for (std::size_t d = first; d < last; ++d) bench.At(d).Unplug();
    }
    return day;
}

}  // namespace

// --hold-lock holds the programs' lock on NODE (an exclusive flock, as they take it) as another
// program would: it makes FILE.held once it holds it and lets go once FILE exists, so that a
// run meets the lock held however slowly the guest starts it.
int HoldLock(const char* node, const std::string& release) {
    const int fd = open(node, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        std::perror(node);
        return 1;
    }
    std::ofstream(release + ".held").put('\n');
    while (access(release.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(fd);
    return 0;
}

int main(int argc, char** argv) {
    using namespace tessarin::uhid;
    if (access(kGuestMarker, F_OK) != 0)
        return Usage(std::string("refusing to run outside the test guest (no ") + kGuestMarker + ")");
    if (argc == 4 && std::strcmp(argv[1], "--hold-lock") == 0) return HoldLock(argv[2], argv[3]);

    unsigned long vendor = 0x10000;
    std::string reportFile;
    uid_t user = 1000;
    unsigned long config = 0;
    bool udev = false;
    bool usb = false;
    unsigned long dayCount = 0;
    unsigned long hub = 4;
    std::vector<DeviceSpec> specs;
    std::vector<std::string> serials;
    std::vector<long> laterMs;            // per device; -1 for one there from the start
    std::vector<std::string> laterFiles;  // per device; the file that plugs it, or empty
    int k = 1;
    for (; k < argc && std::strcmp(argv[k], "--") != 0; ++k) {
        const std::string arg = argv[k];
        if ((arg == "--vendor" || arg == "--report" || arg == "--user" || arg == "--config" || arg == "--bus" ||
             arg == "--day" || arg == "--hub") &&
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
        } else if (arg == "--day") {
            dayCount = std::strtoul(argv[++k], nullptr, 10);
        } else if (arg == "--hub") {
            hub = std::strtoul(argv[++k], nullptr, 10);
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
    if (dayCount > 0 && (usb || !specs.empty()))
        return Usage("--day plugs uhid keyboards alone: no --bus usb, no ROLE");
    if (hub == 0 || hub > 32) return Usage("--hub takes 1 to 32");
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
    Day day;
    if (child > 0 && !ended && dayCount > 0) {
        DeviceSpec plan = MakeSpec(Role::Keyboard, static_cast<std::uint16_t>(vendor));
        plan.config = static_cast<std::uint8_t>(config);
        day = RunDay(static_cast<Bench&>(bench), nodes, plan, dayCount, hub, udev, user, child);
        if (!day.failure.empty()) {
            std::cerr << "tessarin-uhid-keyboard: " << day.failure << "\n";
            kill(child, SIGTERM);
        }
    }
    if (child < 0 || (!ended && waitpid(child, &status, 0) != child)) {
        std::perror("tessarin-uhid-keyboard: running the command");
        return 1;
    }

    nlohmann::json devices = nlohmann::json::array();
    const std::vector<DeviceRecord> records = bench.Records();
    for (std::size_t d = 0; d < records.size(); ++d) {
        const DeviceRecord& r = records[d];
        nlohmann::json reports = nlohmann::json::array();
        for (const auto& report : r.setReports) reports.push_back(HexBytes(report));
        nlohmann::json transfers = nlohmann::json::array();
        for (const Transfer& t : r.transfers)
            transfers.push_back({{"report", t.set ? "set" : "get"}, {"atMicroseconds", t.atMicroseconds}});
        // A day's nodes are reused: the creation that counts is the one while the keyboard was there.
        nlohmann::json created = nullptr;
        if (const std::optional<std::int64_t> at = dayCount == 0                ? nodes.CreatedAt(r.node)
                                                   : d < day.nodeCreated.size() ? day.nodeCreated[d]
                                                                                : std::nullopt)
            created = *at;
        devices.push_back({{"role", RoleName(r.role)},
                           {"node", r.node},
                           {"serial", r.serial},
                           {"port", r.port},
                           {"config", r.config},
                           {"unplugged", r.unplugged},
                           {"setReports", reports},
                           {"getReports", r.getReports},
                           {"transfers", transfers},
                           {"nodeCreatedAtMicroseconds", created}});
    }
    nlohmann::json report{{"devices", devices}};
    if (dayCount > 0)
        report["day"] = {{"arrivals", dayCount},
                         {"hub", hub},
                         {"residentKiBAfterFirstHub", day.residentAfterFirstHub},
                         {"residentKiBAfterLastHub", day.residentAfterLastHub},
                         {"failure", day.failure}};
    std::ofstream(reportFile) << report.dump(2) << "\n";
    if (!day.failure.empty()) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
