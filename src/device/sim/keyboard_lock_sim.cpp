/*
 * Locks a simulated keyboard for one user at a time, in one of two ways chosen by whether a bus
 * file has been set. Without one, the locked paths are a set in this process's memory, polled
 * until the path is free. With one, the bus file and the device path form a key for a named mutex
 * on Windows or a flock on a lock file elsewhere, so that separate processes exclude each other.
 * SetKeyboardLockFile must come before the LockKeyboard calls it is meant for, since each call
 * reads the setting once at its start.
 */
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "device/file_lock.h"
#include "device/keyboard_lock.h"
#include "device/sim/sim_lock.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace tessarin {
namespace {

struct LockPlace {
    std::mutex mutex;
    std::string busFile;         // absolute, so that runs from other folders meet
    std::set<std::string> held;  // keyboard paths locked within this process
};

// Built on first use, so it is ready even for a caller that runs during static initialization.
LockPlace& Place() {
    static LockPlace place;
    return place;
}

std::optional<KeyboardLock> LockInProcess(std::string_view devicePath, std::chrono::milliseconds wait, LockFailure& why,
                                          bool (*stop)()) {
    // The path is tried before the deadline is checked, so a wait of 0 still makes one attempt.
    // With 25 ms the attempts come at about 0, 10, 20 and 30 ms, and the last one gives up.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        {
            // The mutex is held for the attempt only. Keeping it through the sleep would stop the
            // holder from erasing its path.
            std::lock_guard guard(Place().mutex);
            if (const auto [it, fresh] = Place().held.emplace(devicePath); fresh) {
                // The release function captures nothing, so the path travels as a heap copy whose
                // address is the token. That function takes the mutex itself and must not run on a
                // thread that already holds it.
                return KeyboardLock(reinterpret_cast<std::intptr_t>(new std::string(*it)), [](std::intptr_t token) {
                    const auto* path = reinterpret_cast<std::string*>(token);
                    {
                        std::lock_guard release(Place().mutex);
                        Place().held.erase(*path);
                    }
                    delete path;
                });
            }
        }
        // Asked only after a failed attempt and ahead of the deadline: a free keyboard is locked
        // without asking, and a stop that coincides with the time-out counts as stopped.
        if (stop != nullptr && stop()) {
            why.stopped = true;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            why.inUse = true;
            // The holder is this very process: there is no other program to name.
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

namespace sim {
void SetKeyboardLockFile(const std::string& busFile) {
    std::error_code error;
    // An empty name stays empty, which brings back the locks within the process. If the absolute
    // path cannot be found, the name is kept as given.
    const std::filesystem::path absolute =
        busFile.empty() ? std::filesystem::path() : std::filesystem::absolute(busFile, error);
    std::lock_guard guard(Place().mutex);
    Place().busFile = error ? busFile : absolute.string();
}
}  // namespace sim

std::optional<KeyboardLock> LockKeyboard(api::HANDLE, std::string_view devicePath, std::chrono::milliseconds wait,
                                         LockFailure& why, bool (*stop)()) {
    why = {};
    std::string busFile;
    {
        // Copied out so that the mutex is free again before any waiting; LockInProcess takes the
        // same mutex and would deadlock otherwise.
        std::lock_guard guard(Place().mutex);
        busFile = Place().busFile;
    }
    if (busFile.empty()) return LockInProcess(devicePath, wait, why, stop);
    const std::string key = busFile + "|" + std::string(devicePath);
#ifdef _WIN32
    void* mutex = nullptr;
    const filelock::Attempt attempt = filelock::AcquireMutex(filelock::MutexName(key), wait, stop, mutex);
    if (attempt.outcome == filelock::Outcome::Acquired)
        return KeyboardLock(reinterpret_cast<std::intptr_t>(mutex),
                            [](std::intptr_t token) { filelock::ReleaseMutexHandle(reinterpret_cast<void*>(token)); });
#else
    // The file stays behind after the release. What counts is the flock on the open descriptor,
    // not the file's existence, so a leftover file blocks nobody.
    const std::string lockFile = busFile + ".lock-" + filelock::KeyHash(key);
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and with it the
    // lock; O_NOFOLLOW makes the open fail if the name is a symbolic link.
    const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        why.error = errno;
        return std::nullopt;
    }
    const filelock::Attempt attempt = filelock::LockExclusive(fd, wait, stop);
    if (attempt.outcome == filelock::Outcome::Acquired)
        return KeyboardLock(fd, [](std::intptr_t token) {
            // Unlocked explicitly because a flock belongs to the open file description: if a
            // forked child still shares it, the close alone would leave the lock in place.
            flock(static_cast<int>(token), LOCK_UN);
            close(static_cast<int>(token));
        });
    if (attempt.outcome == filelock::Outcome::Busy) {
        // The holder is looked up while the descriptor is still open. When it cannot be told, the
        // user and command stay unset too.
        why.holder = filelock::FlockHolder(fd);
        if (why.holder) {
            why.holderUser = filelock::ProcessUser(*why.holder);
            why.holderCommand = filelock::ProcessCommand(*why.holder);
        }
    }
    close(fd);
#endif
    // Reached only without the lock. An outcome that is neither busy nor stopped leaves both flags
    // false, and the error alone tells what happened.
    why.inUse = attempt.outcome == filelock::Outcome::Busy;
    why.stopped = attempt.outcome == filelock::Outcome::Stopped;
    why.error = attempt.error;
    return std::nullopt;
}

}  // namespace tessarin
