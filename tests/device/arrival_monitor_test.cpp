// The platform's arrival monitor on a machine where no keyboard comes: it opens, names where
// its events come from, has nothing to report, and waits out its deadline without spinning; and
// it takes no event from another program: on Linux a netlink message that neither the kernel
// nor udevd sent, on Windows a notification whose bytes do not hold what they claim.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/netlink.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libudev.h>
#endif

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "device/arrivals.h"
#include "device/device_broadcast.h"
#ifndef _WIN32
#include "device/linux/hidraw_backend.h"
#endif

namespace tessarin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The processor time this process has used (Windows' clock() counts the wall clock).
double CpuSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
#else
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

TEST(ArrivalMonitor, OpensAndTimesOutCleanly) {
    std::string why;
    const auto monitor = OpenArrivalMonitor(why);
    ASSERT_TRUE(monitor) << why;
#ifdef _WIN32
    EXPECT_EQ(monitor->Source(), "device interface notifications");
    EXPECT_EQ(monitor->Descriptor(), -1);
#else
    // udevd's events where it runs, else the kernel's, with time for the node's access.
    const bool udevd = access("/run/udev/control", F_OK) == 0;
    EXPECT_EQ(monitor->Source(), udevd ? "udev" : "kernel");
    EXPECT_GE(monitor->Descriptor(), 0);
    EXPECT_EQ(monitor->AccessSettleTime() > Clock::duration::zero(), !udevd);
#endif
    EXPECT_TRUE(monitor->Take().empty());

    const auto start = Clock::now();
    const double cpu = CpuSeconds();
    EXPECT_TRUE(monitor->Wait(start + 120ms).empty());
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 120ms);
    EXPECT_LT(waited, 1s);
    EXPECT_LT(CpuSeconds() - cpu, 0.06) << "the wait spun";
    EXPECT_TRUE(monitor->Wait(Clock::now() - 1ms).empty()) << "a past deadline returns at once";
}

TEST(ArrivalMonitor, ARefusedOpenIsRetriedOnlyWithinTheSettleTime) {
    std::string why;
    const auto monitor = OpenArrivalMonitor(why);
    ASSERT_TRUE(monitor) << why;
    const auto now = Clock::now();
    const ArrivalEvent arrival{ArrivalEvent::Kind::Added, "node", now};
    const auto settle = monitor->AccessSettleTime();
    EXPECT_EQ(monitor->RetryRefusedOpen(arrival, now), settle > Clock::duration::zero());
    EXPECT_FALSE(monitor->RetryRefusedOpen(arrival, now + settle));
}

// GUID_DEVINTERFACE_HID as it lies in memory.
constexpr std::array<unsigned char, 16> kHidClass = {0xB2, 0x55, 0x1E, 0x4D, 0x6F, 0xF1, 0xCF, 0x11,
                                                     0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};

// A DEV_BROADCAST_DEVICEINTERFACE_W of `name` with its terminator, claiming its own size plus
// `extra` bytes, of device type `type`.
std::vector<unsigned char> Broadcast(const std::u16string& name, long extra = 0, std::uint32_t type = 5) {
    std::vector<unsigned char> bytes(kBroadcastNameOffset + 2 * (name.size() + 1), 0);
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(0, static_cast<std::uint32_t>(static_cast<long>(bytes.size()) + extra));
    put(4, type);
    std::memcpy(bytes.data() + 12, kHidClass.data(), kHidClass.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        bytes[kBroadcastNameOffset + 2 * i] = static_cast<unsigned char>(name[i]);
        bytes[kBroadcastNameOffset + 2 * i + 1] = static_cast<unsigned char>(name[i] >> 8);
    }
    return bytes;
}

const std::u16string kInterface =
    u"\\\\?\\hid#vid_fff0&pid_4000#8&1f9a3b2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(ArrivalMonitor, ADeviceNotificationIsReadOnlyWithinItsOwnBytes) {
    const auto read = [](std::uint32_t event, const std::vector<unsigned char>& bytes) {
        return ReadInterfaceBroadcast(event, bytes.data(), bytes.size(), kHidClass);
    };
    const auto arrival = read(kBroadcastDeviceArrival, Broadcast(kInterface));
    ASSERT_TRUE(arrival);
    EXPECT_TRUE(arrival->added);
    EXPECT_EQ(arrival->name, kInterface);
    const auto removal = read(kBroadcastDeviceRemoveComplete, Broadcast(kInterface));
    ASSERT_TRUE(removal);
    EXPECT_FALSE(removal->added);

    std::vector<unsigned char> otherClass = Broadcast(kInterface);
    otherClass[20] ^= 1;
    std::vector<unsigned char> unterminated = Broadcast(kInterface, -2);
    std::vector<unsigned char> headerOnly = Broadcast(kInterface);
    headerOnly.resize(12);
    const struct {
        const char* name;
        std::uint32_t event;
        std::vector<unsigned char> bytes;
    } refused[] = {
        {"a size beyond its bytes", kBroadcastDeviceArrival, Broadcast(kInterface, 2)},
        {"a name without its terminator in its size", kBroadcastDeviceArrival, unterminated},
        {"a size short of the name", kBroadcastDeviceArrival, Broadcast(u"", -3)},
        {"an empty name", kBroadcastDeviceArrival, Broadcast(u"")},
        {"a line break in the name", kBroadcastDeviceArrival, Broadcast(u"\\\\?\\hid#a\nb")},
        {"a volume, not an interface", kBroadcastDeviceArrival, Broadcast(kInterface, 0, 2)},
        {"another interface class", kBroadcastDeviceArrival, otherClass},
        {"another event", 0x8001, Broadcast(kInterface)},
        {"a header only", kBroadcastDeviceArrival, headerOnly},
    };
    for (const auto& c : refused) EXPECT_FALSE(read(c.event, c.bytes)) << c.name;
}

#ifdef _WIN32
// Another program may send the monitor's window WM_DEVICECHANGE; the system copies dbch_size
// bytes for it. A well-made notification is taken, one whose name runs past its size is not.
TEST(ArrivalMonitor, ANotificationFromAnotherProgramIsTakenOnlyWhenWellMade) {
    std::string why;
    const auto monitor = OpenArrivalMonitor(why);
    ASSERT_TRUE(monitor) << why;
    // The monitor's window is this thread's: tests running beside this one have windows of the
    // same class in the same desktop.
    HWND window = nullptr;
    do {
        window = FindWindowExW(HWND_MESSAGE, window, L"TessarinConfigArrivals", nullptr);
    } while (window != nullptr && GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId());
    ASSERT_NE(window, nullptr);
    std::vector<unsigned char> good = Broadcast(kInterface);
    SendMessageW(window, WM_DEVICECHANGE, kBroadcastDeviceArrival, reinterpret_cast<LPARAM>(good.data()));
    const std::vector<ArrivalEvent> taken = monitor->Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].kind, ArrivalEvent::Kind::Added);
    EXPECT_EQ(taken[0].path.size(), kInterface.size());
    std::vector<unsigned char> bad = Broadcast(kInterface, -6);
    SendMessageW(window, WM_DEVICECHANGE, kBroadcastDeviceArrival, reinterpret_cast<LPARAM>(bad.data()));
    EXPECT_TRUE(monitor->Take().empty());
}
#else
TEST(ArrivalMonitor, OnlyAHidrawNodesEventIsAnArrival) {
    const struct {
        const char* action;
        const char* node;
        const char* name;
        std::optional<ArrivalEvent::Kind> kind;
    } cases[] = {
        {"add", "/dev/hidraw3", "hidraw3", ArrivalEvent::Kind::Added},
        {"remove", nullptr, "hidraw12", ArrivalEvent::Kind::Removed},
        {"change", "/dev/hidraw3", "hidraw3", std::nullopt},
        {"add", "/dev/sda", "hidraw3", std::nullopt},
        {"add", nullptr, "../sda", std::nullopt},
        {"add", nullptr, "hidraw", std::nullopt},
        {"add", nullptr, "hidraw3x", std::nullopt},
        {nullptr, "/dev/hidraw3", "hidraw3", std::nullopt},
        {"add", "/dev/hidraw3", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto event = hidraw::HidrawArrival(c.action, c.node, c.name, "/dev", {});
        ASSERT_EQ(event.has_value(), c.kind.has_value()) << (c.name ? c.name : "(none)");
        if (event) {
            EXPECT_EQ(event->kind, *c.kind);
            EXPECT_EQ(event->path, std::string("/dev/") + c.name);
        }
    }
}

// A kernel-format uevent for a hidraw node, as any process may send it to a netlink port.
constexpr char kForgedUevent[] =
    "add@/devices/virtual/misc/hidraw97\0ACTION=add\0DEVPATH=/devices/virtual/misc/hidraw97\0"
    "SUBSYSTEM=hidraw\0DEVNAME=hidraw97\0SEQNUM=1\0";

unsigned PortOf(int fd) {
    sockaddr_nl address{};
    socklen_t size = sizeof address;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 ? address.nl_pid : 0;
}

void SendTo(int from, unsigned port) {
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = port;
    ASSERT_EQ(sendto(from, kForgedUevent, sizeof kForgedUevent - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(sizeof kForgedUevent - 1))
        << std::strerror(errno);
}

// Any process may send a netlink message to the monitor's port; only the kernel's (multicast
// from port 0) and udevd's (multicast, from root) are events, which libudev tells from the
// sender's address and credentials. A message sent straight to the port reaches the socket and
// is read and dropped, not left queued and not taken.
TEST(ArrivalMonitor, AMessageNeitherTheKernelNorUdevdSentIsRefused) {
    std::string why;
    const auto monitor = OpenArrivalMonitor(why);
    ASSERT_TRUE(monitor) << why;
    const int from = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    ASSERT_GE(from, 0) << std::strerror(errno);
    SendTo(from, PortOf(monitor->Descriptor()));
    close(from);
    // Unicast netlink is queued at the receiver before sendto returns.
    pollfd queued{monitor->Descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&queued, 1, 0), 1) << "the message did not reach the monitor";
    EXPECT_TRUE(monitor->Take().empty()) << "the monitor took another process's message";
    EXPECT_EQ(poll(&queued, 1, 0), 0) << "the message was left unread";
}

// What the child of the next test says went wrong, as its exit status.
enum ChildStatus { kChildOk, kChildNoNamespace = 77, kChildSetup = 10, kChildNotDelivered, kChildTaken, kChildUnread };

// In a network namespace of its own (so that no other program hears it) and with udevd's
// control socket hidden (so that the monitor listens to the kernel's group), a root process
// sends the kernel's group a uevent from its own port: a plain listener of the group gets it,
// the monitor reads it and takes nothing, since the kernel's come from port 0.
int KernelGroupFromAProcess() {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return kChildNoNamespace;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kChildSetup;
    if (access("/run/udev", F_OK) == 0 && mount("tmpfs", "/run/udev", "tmpfs", 0, nullptr) != 0) return kChildSetup;
    std::string why;
    const auto monitor = OpenArrivalMonitor(why);
    if (!monitor || monitor->Source() != "kernel") return kChildSetup;
    const int listener = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    const int from = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl group{};
    group.nl_family = AF_NETLINK;
    group.nl_groups = 1;
    sockaddr_nl own{};
    own.nl_family = AF_NETLINK;
    if (listener < 0 || from < 0 || bind(listener, reinterpret_cast<sockaddr*>(&group), sizeof group) != 0 ||
        bind(from, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 || PortOf(from) == 0)
        return kChildSetup;
    if (sendto(from, kForgedUevent, sizeof kForgedUevent - 1, 0, reinterpret_cast<sockaddr*>(&group), sizeof group) !=
        static_cast<ssize_t>(sizeof kForgedUevent - 1))
        return kChildSetup;
    pollfd queued[] = {{listener, POLLIN, 0}, {monitor->Descriptor(), POLLIN, 0}};
    if (poll(queued, 2, 0) != 2) return kChildNotDelivered;
    if (!monitor->Take().empty()) return kChildTaken;
    if (poll(&queued[1], 1, 0) != 0) return kChildUnread;
    return kChildOk;
}

TEST(ArrivalMonitor, AKernelGroupMessageFromAProcessIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "sending to the kernel's group needs root (in a namespace of its own)";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(KernelGroupFromAProcess());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kChildNoNamespace) GTEST_SKIP() << "no network namespace may be made here";
    EXPECT_EQ(WEXITSTATUS(status), kChildOk)
        << "10: set-up failed, 11: the message did not arrive, 12: the monitor took it, 13: it was left unread";
}
#endif

}  // namespace
}  // namespace tessarin
