// Sharing one bus file between tessarinctl-sim runs: a lock held from reading the bus to
// writing it back, and the write-back through a new file renamed over the old one.
#pragma once

#include <string>

namespace tessarin {

// An exclusive lock on the bus file, taken on FILE.lock beside it and released when the object
// goes. The lock file stays: removing it would let a run that waits on the old one and a run
// that makes a new one hold the lock at once.
class BusFileLock {
public:
    explicit BusFileLock(const std::string& busFile);
    ~BusFileLock();
    BusFileLock(const BusFileLock&) = delete;
    BusFileLock& operator=(const BusFileLock&) = delete;

    bool Held() const { return held_; }
    // Why it is not held.
    const std::string& Problem() const { return problem_; }

private:
    bool held_ = false;
    std::string problem_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Writes `text` to a file of a unique name in the same folder and renames it over `file`, so
// that an interrupted run leaves the old bus whole; the new file keeps the old one's mode. On
// failure, the reason in `problem` and nothing left behind.
bool ReplaceContents(const std::string& file, const std::string& text, std::string& problem);

}  // namespace tessarin
