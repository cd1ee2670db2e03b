// The keyboard lock on Linux: an exclusive flock on the hidraw node. The device layer opens a
// node with access mode 3 (ioctls only), on which flock fails with EBADF, so the lock is taken
// on a read-only open of the same node made for it; a descriptor that can read or write is
// duplicated instead. Either is the lock's own, released with it and never on a descriptor
// number that was closed and reused meanwhile. Another run's open is another open file
// description and so contends; the holder's process ID comes from /proc/locks.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "device/file_lock.h"
#include "device/keyboard_lock.h"

namespace tessarin {
namespace {

// A descriptor of the node behind `fd` on which flock works, or -1 with errno.
int LockDescriptor(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    if ((flags & O_ACCMODE) != O_ACCMODE) return fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // The same node, whatever its path: the kernel's link to the open file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

}  // namespace

std::optional<KeyboardLock> LockKeyboard(api::HANDLE handle, std::string_view, std::chrono::milliseconds wait,
                                         LockFailure& why, bool (*stop)()) {
    why = {};
    const auto bits = reinterpret_cast<std::intptr_t>(handle);
    const int own = bits < 0 || bits > INT32_MAX ? -1 : LockDescriptor(static_cast<int>(bits));
    if (own < 0) {
        why.error = bits < 0 || bits > INT32_MAX ? EBADF : errno;
        return std::nullopt;
    }
    const filelock::Attempt attempt = filelock::LockExclusive(own, wait, stop);
    if (attempt.outcome == filelock::Outcome::Acquired) {
        return KeyboardLock(own, [](std::intptr_t fd) {
            flock(static_cast<int>(fd), LOCK_UN);
            close(static_cast<int>(fd));
        });
    }
    why.inUse = attempt.outcome == filelock::Outcome::Busy;
    why.stopped = attempt.outcome == filelock::Outcome::Stopped;
    why.error = attempt.error;
    if (why.inUse) {
        why.holder = filelock::FlockHolder(own);
        if (why.holder) {
            why.holderUser = filelock::ProcessUser(*why.holder);
            why.holderCommand = filelock::ProcessCommand(*why.holder);
        }
    }
    close(own);
    return std::nullopt;
}

}  // namespace tessarin
