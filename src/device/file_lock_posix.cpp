#include <sys/file.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

std::optional<long> FlockHolderIn(std::string_view locks, unsigned major, unsigned minor, unsigned long long inode) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:571 0 EOF"; waiters are marked "->" and skipped.
    while (!locks.empty()) {
        const std::size_t end = std::min(locks.find('\n'), locks.size());
        std::istringstream fields{std::string(locks.substr(0, end))};
        locks.remove_prefix(std::min(end + 1, locks.size()));
        std::string ordinal, type, mode, access, file;
        long pid = 0;
        if (!(fields >> ordinal >> type) || type != "FLOCK") continue;
        if (!(fields >> mode >> access >> pid >> file)) continue;
        unsigned fileMajor = 0, fileMinor = 0;
        unsigned long long fileInode = 0;
        // "MAJOR:MINOR:INODE", the device numbers in hexadecimal; anything else is passed over.
        const char* at = file.data();
        const char* last = file.data() + file.size();
        auto number = [&](auto& value, int base, bool colon) {
            const auto [next, error] = std::from_chars(at, last, value, base);
            if (error != std::errc() || (colon ? next == last || *next != ':' : next != last)) return false;
            at = colon ? next + 1 : next;
            return true;
        };
        if (!number(fileMajor, 16, true) || !number(fileMinor, 16, true) || !number(fileInode, 10, false)) continue;
        if (fileMajor == major && fileMinor == minor && fileInode == inode && pid > 0) return pid;
    }
    return std::nullopt;
}

std::optional<long> FlockHolder(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::nullopt;
    std::ifstream file("/proc/locks");
    std::stringstream locks;
    locks << file.rdbuf();
    return FlockHolderIn(locks.str(), ::major(st.st_dev), ::minor(st.st_dev), st.st_ino);
}

std::string ProcessUser(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // "Uid:\treal\teffective\tsaved\tfs": the effective one acts.
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0, effective = 0;
        if (!(fields >> real >> effective)) return {};
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(static_cast<uid_t>(effective), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr)
            return found->pw_name;
        return "uid " + std::to_string(effective);
    }
    return {};
}

std::string ProcessCommand(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    for (char& ch : name)
        if (ch < 0x20 || ch > 0x7E) ch = '?';
    return name;
}

}  // namespace tessarin::filelock
