// The keyboard lock on Windows: a named mutex derived from the interface path, since Windows
// has no lock on a device handle that another process would see. The holder is told from the
// record its run keeps beside the mutex, where this run can see it.
#include "device/file_lock.h"
#include "device/keyboard_lock.h"
#include "text/unicode_text.h"

namespace tessarin {

std::optional<KeyboardLock> LockKeyboard(api::HANDLE, std::string_view devicePath, std::chrono::milliseconds wait,
                                         LockFailure& why, bool (*stop)()) {
    why = {};
    void* mutex = nullptr;
    const std::wstring name = filelock::MutexName(devicePath);
    const filelock::Attempt attempt = filelock::AcquireMutex(name, wait, stop, mutex);
    if (attempt.outcome == filelock::Outcome::Acquired)
        return KeyboardLock(reinterpret_cast<std::intptr_t>(mutex),
                            [](std::intptr_t token) { filelock::ReleaseMutexHandle(reinterpret_cast<void*>(token)); });
    why.inUse = attempt.outcome == filelock::Outcome::Busy;
    why.stopped = attempt.outcome == filelock::Outcome::Stopped;
    why.foreign = attempt.outcome == filelock::Outcome::Foreign;
    if (why.foreign) why.object = Utf8FromWide(name);
    why.error = attempt.error;
    if (why.inUse) {
        if (const auto holder = filelock::ReadMutexHolder(name)) {
            why.holder = holder->pid;
            why.holderUser = holder->user;
            why.holderCommand = holder->command;
        }
    }
    return std::nullopt;
}

}  // namespace tessarin
