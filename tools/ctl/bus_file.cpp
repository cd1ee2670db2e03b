// The lock and the write-back of a bus file, for each platform's file calls.
#include "bus_file.h"

#include "app/unicode_arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessarin {

#ifdef _WIN32

namespace {

// Lets runs that share one bus file take turns and swaps in new contents as a whole, with one set
// of functions for Windows and one for POSIX. The lock's constructor waits until it holds the
// lock, and ends with an open handle or descriptor, a problem text, or neither when there is no
// regular file to lock. ReplaceContents takes no lock itself, so a caller that read the file first
// must hold a BusFileLock across both steps. On POSIX its rename puts another inode under the
// name, which is why the constructor looks again after locking.
std::string SystemText(DWORD code) {
    char text[512] = {};
    // No arguments are passed, so inserts such as %1 must be ignored, not filled in. A length of 0
    // means that the system has no text for the code.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string result(text, length);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
        result.pop_back();
    return result.empty() ? "error " + std::to_string(code) : result;
}

}  // namespace

BusFileLock::BusFileLock(const std::string& busFile) {
    std::error_code error;
    // The overload with an error code does not throw; a missing file or a folder leaves neither
    // handle nor problem.
    if (!std::filesystem::is_regular_file(PathFromUtf8(busFile), error)) return;
    // Sharing for read and write lets each run open this file, so exclusion comes from the byte
    // lock alone.
    const std::string lockFile = busFile + ".lock";
    // The wide call, so that a name outside the ANSI code page is the file the user named.
    HANDLE handle =
        CreateFileW(WideFromUtf8(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        problem_ = "cannot open " + lockFile + ": " + SystemText(GetLastError());
        return;
    }
    // A zeroed OVERLAPPED puts the lock at offset 0, one byte long; the range may lie past the end
    // of an empty file.
    OVERLAPPED whole{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
        // The reason is taken before CloseHandle, which may change the last error.
        problem_ = "cannot lock " + lockFile + ": " + SystemText(GetLastError());
        CloseHandle(handle);
        return;
    }
    handle_ = handle;
}

BusFileLock::~BusFileLock() {
    // Closing the handle releases its lock.
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

bool ReplaceContents(const std::string& file, const std::string& text, std::string& problem) {
    std::filesystem::path folder = PathFromUtf8(file).parent_path();
    // A bare name such as "bus.json" has no parent path.
    if (folder.empty()) folder = ".";
    wchar_t temporary[MAX_PATH + 1] = {};
    // Creates the file under a name no other file in the folder has.
    if (GetTempFileNameW(folder.wstring().c_str(), L"bus", 0, temporary) == 0) {
        problem = "cannot make a new file beside it: " + SystemText(GetLastError());
        return false;
    }
    bool written = false;
    {
        // Binary mode keeps "\n" as one byte, and the inner scope closes the stream before the
        // file is moved or deleted.
        std::ofstream out(std::filesystem::path(temporary), std::ios::binary | std::ios::trunc);
        out << text;
        written = static_cast<bool>(out.flush());
    }
    if (!written) {
        problem = "cannot write " + Utf8FromWide(temporary);
    } else if (!MoveFileExW(temporary, WideFromUtf8(file).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        problem = "cannot replace it: " + SystemText(GetLastError());
        written = false;
    }
    if (!written) DeleteFileW(temporary);
    return written;
}

#else

BusFileLock::BusFileLock(const std::string& busFile) {
    for (;;) {
        // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; flock needs no write
        // access.
        const int fd = ::open(busFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return;
        struct stat locked {};
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            ::close(fd);
            return;
        }
        int result = 0;
        while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0) {
            problem_ = "cannot lock it: " + std::string(std::strerror(errno));
            ::close(fd);
            return;
        }
        // The run that held the lock may have renamed a new bus over the one locked here.
        struct stat current {};
        // Another inode, or no file, under the name means that the lock guards a file no longer in
        // use, so the loop opens the name afresh.
        if (::stat(busFile.c_str(), &current) == 0 && current.st_dev == locked.st_dev &&
            current.st_ino == locked.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

BusFileLock::~BusFileLock() {
    // Closing the descriptor releases its lock.
    if (fd_ >= 0) ::close(fd_);
}

bool ReplaceContents(const std::string& file, const std::string& text, std::string& problem) {
    std::vector<char> name(file.begin(), file.end());
    const char suffix[] = ".XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        problem = std::string("cannot make a new file beside it: ") + std::strerror(errno);
        return false;
    }
    const std::string temporary(name.data());
    struct stat old {};
    // mkstemp makes the file 0600; the bus keeps the mode it had.
    if (::stat(file.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
#ifdef __linux__
    // Blocks allocated before the write leave ext4 no delayed allocation to force out when the
    // rename replaces the old file (its auto_da_alloc): the replacement stays atomic, unflushed.
    // Where the file system has no fallocate, the write allocates them as it always did.
    if (!text.empty()) (void)::fallocate(fd, 0, 0, static_cast<off_t>(text.size()));
#endif
    std::size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
    if (error != 0) {
        problem = std::strerror(error);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

#endif

}  // namespace tessarin
