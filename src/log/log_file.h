// The --log file: opened so that it cannot be turned against the user (no symbolic link
// followed, nothing but a regular file, created readable by its owner only, and as root no
// file of another user), and appended one block per write so that runs sharing a log never
// interleave within a block.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::log {

class LogFile {
public:
    // Opens `path` (UTF-8) for appending, creating it with mode 0600; `readable` also for
    // reading (what the file ends in). None, with a one-line reason in `why`, when it is
    // refused or cannot be opened.
    static std::optional<LogFile> Open(const std::string& path, std::string& why, bool readable = false);

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Appends `block` with one write call. False, with the reason in `why`, when it was not
    // all written (a full disk, a file size limit): the caller turns that into its status.
    bool Append(std::string_view block, std::string& why);

    // The file's size now; none when the system does not say.
    std::optional<std::uint64_t> Size() const;

    // An exclusive lock on the whole file (flock; LockFileEx), waited for: runs that share the
    // file take turns at it. Held until Unlock or the close.
    bool Lock(std::string& why);
    void Unlock();
    // Up to `count` bytes that end at `end` (a file opened readable); empty when unreadable.
    std::string BytesBefore(std::uint64_t end, std::size_t count) const;
    // While locked, with the file `size` bytes long: appends `block` there, and when it was
    // not all written (a full disk, a size limit) cuts the file back to `size`, so that no
    // partial block is left for the next one to be glued to. False, with the reason, then.
    bool AppendWhole(std::uint64_t size, std::string_view block, std::string& why);

private:
    explicit LogFile(std::intptr_t handle) : handle_(handle) {}
    void Close();
    std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE; -1 when none
};

// The line that opens a run's record: "2026-05-04T10:20:30Z tessarinctl 1.0.0 pid 4242
// started: tessarinctl write ...", each argument as ShellQuoted shows it, so the command line
// stays one line.
std::string RunHeaderLine(std::chrono::system_clock::time_point at, std::string_view program, std::string_view version,
                          const std::vector<std::string>& args, long pid);
// "2026-05-04T10:20:31Z tessarinctl pid 4242 exited with status 0"
std::string RunFooterLine(std::chrono::system_clock::time_point at, std::string_view program, long pid, int status);
// "2026-05-04T10:20:30Z": the time of the records, in UTC to the second.
std::string IsoTime(std::chrono::system_clock::time_point at);

}  // namespace tessarin::log
