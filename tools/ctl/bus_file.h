// Sharing one bus file between tessarinctl-sim runs: a lock held from reading the bus to
// writing it back, and the write-back through a new file renamed over the old one.
#pragma once

#include <string>

namespace tessarin {

// An exclusive lock on the bus file, released when the object goes. On Linux it is taken on
// the bus file itself, and taken again if the file was replaced while the lock was awaited; on
// Windows, where a locked file cannot be replaced, on FILE.lock beside it, which stays
// (removing it would let a run waiting on the old one and a run making a new one both hold
// it). Nothing is locked when FILE is no regular file: the bus reader refuses it with the
// reason.
class BusFileLock {
public:
    explicit BusFileLock(const std::string& busFile);
    ~BusFileLock();
    BusFileLock(const BusFileLock&) = delete;
    BusFileLock& operator=(const BusFileLock&) = delete;

    // Why the lock could not be taken on a regular file; empty when it is held or not needed.
    const std::string& Problem() const { return problem_; }

private:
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
