// The keyboard lock on Windows: a named mutex derived from the interface path, since Windows
// has no lock on a device handle that another process would see. It tells no holder.
#include "device/file_lock.h"
#include "device/keyboard_lock.h"

namespace tessarin {

std::optional<KeyboardLock> LockKeyboard(api::HANDLE, std::string_view devicePath, std::chrono::milliseconds wait,
                                         LockFailure& why, bool (*stop)()) {
    why = {};
    void* mutex = nullptr;
    const filelock::Attempt attempt = filelock::AcquireMutex(filelock::MutexName(devicePath), wait, stop, mutex);
    if (attempt.outcome == filelock::Outcome::Acquired)
        return KeyboardLock(reinterpret_cast<std::intptr_t>(mutex),
                            [](std::intptr_t token) { filelock::ReleaseMutexHandle(reinterpret_cast<void*>(token)); });
    why.inUse = attempt.outcome == filelock::Outcome::Busy;
    why.stopped = attempt.outcome == filelock::Outcome::Stopped;
    why.error = attempt.error;
    return std::nullopt;
}

}  // namespace tessarin
