// One run at a time per keyboard, across processes: whoever holds a keyboard's lock is the only
// one sending it requests, from the first read to the last verify. Each device backend defines
// LockKeyboard with the platform's own means (a flock on the hidraw node's descriptor, a named
// mutex derived from the interface path, a lock on the simulated bus).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/api_declarations.h"

namespace tessarin {

// Why no lock was taken.
struct LockFailure {
    bool inUse = false;          // another holder kept it for the whole wait
    bool stopped = false;        // the caller's stop request ended the wait
    bool foreign = false;        // (Windows) another program's object, unusable here, has the lock's name
    std::string object;          // the lock's name, for that message
    std::optional<long> holder;  // the holder's process ID, where the platform tells it
    std::string holderUser;      // and its user and command, where the platform tells them
    std::string holderCommand;
    long error = 0;  // errno, or the Windows error code, when locking failed
};

// "in use by another program (pid N, user U, COMMAND)" (what the platform tells of the holder),
// "in use by another program", that another program made the lock's name unusable, or why
// locking failed.
std::string LockFailureText(const LockFailure& why);

// A held lock, released when destroyed, on the thread that took it (a Windows mutex belongs
// to its thread). Destroy it before closing the handle it was taken on.
class KeyboardLock {
public:
    using Release = void (*)(std::intptr_t token);
    KeyboardLock(std::intptr_t token, Release release) : token_(token), release_(release) {}
    KeyboardLock(KeyboardLock&& other) noexcept : token_(other.token_), release_(other.release_) {
        other.release_ = nullptr;
    }
    KeyboardLock& operator=(KeyboardLock&& other) noexcept {
        if (this != &other) {
            Free();
            token_ = other.token_;
            release_ = other.release_;
            other.release_ = nullptr;
        }
        return *this;
    }
    KeyboardLock(const KeyboardLock&) = delete;
    KeyboardLock& operator=(const KeyboardLock&) = delete;
    ~KeyboardLock() { Free(); }

private:
    void Free() {
        if (release_ != nullptr) release_(token_);
        release_ = nullptr;
    }
    std::intptr_t token_;
    Release release_;
};

// Takes the lock of the keyboard open on `handle` at `devicePath`, waiting up to `wait` for
// another holder to let go. `stop`, when given, is asked while waiting; true ends the wait.
std::optional<KeyboardLock> LockKeyboard(api::HANDLE handle, std::string_view devicePath,
                                         std::chrono::milliseconds wait, LockFailure& why, bool (*stop)() = nullptr);

}  // namespace tessarin
