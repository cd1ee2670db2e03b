// The keyboard lock on Linux: an exclusive flock on the hidraw node, taken through a duplicate
// of the handle's descriptor, so that it is released with that duplicate and never on a
// descriptor number that was closed and reused meanwhile. Another run opens the node anew and
// so contends; the holder's process ID comes from /proc/locks.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "device/file_lock.h"
#include "device/keyboard_lock.h"

namespace tessarin {

std::optional<KeyboardLock> LockKeyboard(api::HANDLE handle, std::string_view,
                                         std::chrono::milliseconds wait, LockFailure& why,
                                         bool (*stop)()) {
    why = {};
    const auto bits = reinterpret_cast<std::intptr_t>(handle);
    const int own = bits < 0 || bits > INT32_MAX ? -1 : fcntl(static_cast<int>(bits), F_DUPFD_CLOEXEC, 3);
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
    if (why.inUse) why.holder = filelock::FlockHolder(own);
    close(own);
    return std::nullopt;
}

}  // namespace tessarin
