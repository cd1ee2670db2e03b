/*
 * Takes an exclusive flock by polling, since a blocking flock would keep to no deadline, and looks
 * up which process holds one. The two functions share no state: after Busy a caller can pass the
 * same descriptor to FlockHolder, whose answer is a snapshot that may be outdated once returned.
 */
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

#include "device/file_lock.h"

namespace tessarin::filelock {

namespace {
// Short enough that a freed keyboard is taken at once, long enough to cost no CPU.
constexpr std::chrono::milliseconds kPoll{10};
}  // namespace

Attempt LockExclusive(int fd, std::chrono::milliseconds wait, bool (*stop)()) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Tried before the deadline is checked, so a wait of zero still makes one attempt.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {Outcome::Acquired, 0};
        if (errno != EWOULDBLOCK && errno != EINTR) return {Outcome::Failed, errno};
        // Asked before the deadline is checked: when both apply, the outcome is Stopped, not Busy.
        if (stop != nullptr && stop()) return {Outcome::Stopped, 0};
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return {Outcome::Busy, 0};
        // With 3 ms left this sleeps 3 ms, not 10, and one last attempt follows.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
    }
}

std::optional<long> FlockHolder(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:571 0 EOF"; waiters are marked "->" and skipped.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string ordinal, type, mode, access, file;
        long pid = 0;
        if (!(fields >> ordinal >> type) || type != "FLOCK") continue;
        if (!(fields >> mode >> access >> pid >> file)) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // "MAJOR:MINOR:INODE", the device numbers in hexadecimal; anything else is passed over.
        const char* at = file.data();
        const char* end = file.data() + file.size();
        auto number = [&](auto& value, int base, bool colon) {
            const auto [next, error] = std::from_chars(at, end, value, base);
            // A number must end at its colon, the inode at the end of the text: "fd:01:42" gives
            // 253, 1 and 42.
            if (error != std::errc() || (colon ? next == end || *next != ':' : next != end)) return false;
            at = colon ? next + 1 : next;
            return true;
        };
        if (!number(major, 16, true) || !number(minor, 16, true) || !number(inode, 10, false)) continue;
        // Inode numbers repeat across file systems, so the device must match too.
        if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino && pid > 0) return pid;
    }
    return std::nullopt;
}

}  // namespace tessarin::filelock
