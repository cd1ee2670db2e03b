#include "log/log_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "text/quoted_text.h"
#include "text/unicode_text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessarin::log {
namespace {

constexpr std::intptr_t kNoFile = -1;

#ifdef _WIN32
std::string ErrorText(DWORD code) { return "error " + std::to_string(code); }

// The first folder on the way to `path` that is a reparse point (a symbolic link, a junction,
// a mount point), which would send the open elsewhere; empty when none is. The drive, or the
// server and share of a UNC path, are where the way starts.
std::wstring ReparsePointOnTheWay(const std::wstring& path) {
    std::size_t start = 0;
    if (path.rfind(L"\\\\?\\", 0) == 0) start = 4;
    if (path.compare(start, 2, L"\\\\") == 0) {
        // \\server\share: two names that are no folders of the way.
        start = path.find_first_of(L"\\/", path.find_first_of(L"\\/", start + 2) + 1);
        if (start == std::wstring::npos) return {};
    } else if (path.size() > start + 1 && path[start + 1] == L':') {
        start += 2;
    }
    for (std::size_t at = path.find_first_of(L"\\/", start + 1); at != std::wstring::npos;
         at = path.find_first_of(L"\\/", at + 1)) {
        const std::wstring folder = path.substr(0, at);
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return folder;
    }
    return {};
}

// The token's user, and whether it runs elevated (an administrator's full rights).
struct Account {
    std::vector<unsigned char> user;  // a SID
    bool elevated = false;
};

Account ThisAccount() {
    Account account;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return account;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        account.user.assign(static_cast<unsigned char*>(sid), static_cast<unsigned char*>(sid) + GetLengthSid(sid));
    }
    TOKEN_ELEVATION elevation{};
    if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
        account.elevated = elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return account;
}

std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "unknown";
    std::string utf8 = Utf8FromWide(text);
    LocalFree(text);
    return utf8;
}

// A new file's security: full access for this account alone, nothing inherited from the
// folder (which may grant others more). Null when it cannot be made: the folder's then apply.
PSECURITY_DESCRIPTOR OwnerOnly(const Account& account) {
    if (account.user.empty()) return nullptr;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(const_cast<unsigned char*>(account.user.data()), &sid)) return nullptr;
    const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

// As an administrator: none but this account, the Administrators or SYSTEM may own the file.
std::string ForeignOwner(HANDLE file, const Account& account) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return "its owner cannot be read, and a run as an administrator writes only a file it knows the owner of";
    std::string refusal;
    const bool ours = !account.user.empty() && EqualSid(owner, const_cast<unsigned char*>(account.user.data()));
    if (!ours && !IsWellKnownSid(owner, WinBuiltinAdministratorsSid) && !IsWellKnownSid(owner, WinLocalSystemSid))
        refusal = "belongs to another account (" + SidText(owner) +
                  "), and a run as an administrator writes no other account's file";
    LocalFree(descriptor);
    return refusal;
}
#else
// A folder that someone but root may change: its owner, a group other than root's, or anyone.
bool OthersMayWrite(const struct stat& folder) {
    return folder.st_uid != 0 || (folder.st_mode & S_IWOTH) != 0 ||
           ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != 0);
}

// Whether root may go on from `folder` to an entry of it owned by `entryOwner`: the folder is
// root's alone, or it is sticky (as /tmp) and the entry root's, which no one else may then
// rename or replace.
bool SafeStep(const struct stat& folder, uid_t entryOwner) {
    return !OthersMayWrite(folder) || ((folder.st_mode & S_ISVTX) != 0 && entryOwner == 0);
}

// As root: `path` opened component by component from / or the current folder with openat,
// each folder with O_NOFOLLOW | O_DIRECTORY, so that no symbolic link on the way is followed,
// and through no folder another user may change (see SafeStep): a user's link or rename
// cannot send root's write elsewhere. The file itself with `flags` (which hold O_NOFOLLOW).
// -1 with the reason in `why` when refused on the way; -1 with errno alone when the file's
// own open failed.
int OpenAsRoot(const std::string& path, int flags, std::string& why) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at && path.compare(at, end - at, ".") != 0) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (parts.empty() || path.back() == '/') {
        why = "is not a regular file";
        return -1;
    }
    std::string shown = path.front() == '/' ? "/" : ".";
    int folder = open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folderStat {};
    if (folder < 0 || fstat(folder, &folderStat) != 0) {
        why = std::strerror(errno);
        if (folder >= 0) close(folder);
        return -1;
    }
    const auto refuse = [&](const std::string& reason) {
        why = reason;
        close(folder);
        return -1;
    };
    const auto mayChange = [&](const struct stat& st) {
        return "the folder " + shown + " on the way can be changed by another user (uid " + std::to_string(st.st_uid) +
               ", mode " + std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
               std::to_string(st.st_mode & 7) + "), and a run as root writes through no folder another user may change";
    };
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = openat(folder, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const std::string nextShown = shown == "/" ? "/" + parts[i] : shown == "." ? parts[i] : shown + "/" + parts[i];
        if (next < 0) {
            const int error = errno;
            struct stat link {};
            if (error == ELOOP ||
                (error == ENOTDIR && fstatat(folder, parts[i].c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(link.st_mode)))
                return refuse("the folder " + nextShown +
                              " on the way is a symbolic link, which a run as root never follows");
            return refuse(std::strerror(error));
        }
        struct stat nextStat {};
        if (fstat(next, &nextStat) != 0) {
            close(next);
            return refuse(std::strerror(errno));
        }
        if (!SafeStep(folderStat, nextStat.st_uid)) {
            close(next);
            return refuse(mayChange(folderStat));
        }
        close(folder);
        folder = next;
        folderStat = nextStat;
        shown = nextShown;
    }
    // Another user's file in a sticky folder is refused by the caller, with its own reason.
    if (!SafeStep(folderStat, 0)) return refuse(mayChange(folderStat));
    const int fd = openat(folder, parts.back().c_str(), flags, 0600);
    if (fd < 0) {
        const int error = errno;
        close(folder);
        errno = error;
        return -1;
    }
    close(folder);
    return fd;
}
#endif

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<LogFile> LogFile::Open(const std::string& path, std::string& why, bool readable) {
#ifdef _WIN32
    // FILE_APPEND_DATA alone: every write goes to the end, as O_APPEND. A readable file is
    // written at the offset its locked appends give (Wine's append is not atomic). A reparse
    // point (a symbolic link, a junction) is opened as itself, not followed, and then refused.
    const std::wstring wide = WideFromUtf8(path);
    if (const std::wstring folder = ReparsePointOnTheWay(wide); !folder.empty()) {
        why = "the folder " + Utf8FromWide(folder) +
              " on the way is a symbolic link or junction, which a log never follows";
        return std::nullopt;
    }
    const Account account = ThisAccount();
    const DWORD access = readable ? GENERIC_READ | GENERIC_WRITE : FILE_APPEND_DATA;
    PSECURITY_DESCRIPTOR ownerOnly = OwnerOnly(account);
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), ownerOnly, FALSE};
    HANDLE file = CreateFileW(wide.c_str(), access | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              ownerOnly != nullptr ? &security : nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD openError = GetLastError();
    if (ownerOnly != nullptr) LocalFree(ownerOnly);
    if (file == INVALID_HANDLE_VALUE) {
        why = "cannot be opened (" + ErrorText(openError) + ")";
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(file);
        why = "is a symbolic link or junction, which a log never follows";
        return std::nullopt;
    }
    if (!known || GetFileType(file) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        why = "is not a regular file";
        return std::nullopt;
    }
    if (account.elevated) {
        std::string refusal = ForeignOwner(file, account);
        if (refusal.empty() && info.nNumberOfLinks > 1)
            refusal = "has other names (hard links), and a run as an administrator writes only a file of one name";
        if (!refusal.empty()) {
            CloseHandle(file);
            why = std::move(refusal);
            return std::nullopt;
        }
    }
    return LogFile(reinterpret_cast<std::intptr_t>(file));
#else
    // O_NONBLOCK: a FIFO with no reader fails at once (ENXIO) instead of hanging the run.
    const int flags =
        (readable ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    why.clear();
    const int fd = geteuid() == 0 ? OpenAsRoot(path, flags, why) : open(path.c_str(), flags, 0600);
    if (fd < 0 && !why.empty()) return std::nullopt;  // refused on the way
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            why = "is a symbolic link, which a log never follows";
        else if (error == ENXIO)
            why = "is not a regular file";
        else
            why = std::strerror(error);
        return std::nullopt;
    }
    LogFile log(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        return std::nullopt;
    }
    if (geteuid() == 0 && st.st_uid != 0) {
        why = "belongs to another user (uid " + std::to_string(st.st_uid) +
              "), and a run as root writes no other user's file";
        return std::nullopt;
    }
    if (geteuid() == 0 && st.st_nlink > 1) {
        why = "has other names (hard links), and a run as root writes only a file of one name";
        return std::nullopt;
    }
    // Blocking again: a write must finish or fail, never return EAGAIN.
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    return log;
#endif
}

LogFile::LogFile(LogFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoFile; }

// Closes the file held so far before taking the other's. Without the self test, Close would set
// handle_ to kNoFile and the object would lose its own file.
LogFile& LogFile::operator=(LogFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = kNoFile;
    }
    return *this;
}

LogFile::~LogFile() { Close(); }

void LogFile::Close() {
    if (handle_ == kNoFile) return;
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    close(static_cast<int>(handle_));
#endif
    handle_ = kNoFile;
}

// An empty block succeeds without a write. After a failure partway, the bytes already written stay
// in the file, so false does not mean that nothing was added.
bool LogFile::Append(std::string_view block, std::string& why) {
    if (handle_ == kNoFile) {
        why = "the log is not open";
        return false;
    }
    std::size_t done = 0;
    // One call for the whole block; only a write cut short (a signal, a size limit reached
    // halfway) sends the rest in another, so that nothing is lost.
    while (done < block.size()) {
#ifdef _WIN32
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), block.data() + done, static_cast<DWORD>(block.size() - done),
                       &written, nullptr)) {
            why = "cannot be written (" + ErrorText(GetLastError()) + ")";
            return false;
        }
#else
        const ssize_t written = write(static_cast<int>(handle_), block.data() + done, block.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            why = std::string("cannot be written: ") + std::strerror(errno);
            return false;
        }
#endif
        // Without this stop, a write that takes nothing would leave `done` where it is and repeat
        // the loop forever.
        if (written == 0) {
            why = "cannot be written: no room";
            return false;
        }
        // With 60 of 100 bytes taken, the next call starts at offset 60 and asks for 40.
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::optional<std::uint64_t> LogFile::Size() const {
    if (handle_ == kNoFile) return std::nullopt;
#ifdef _WIN32
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
#else
    struct stat st {};
    if (fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
#endif
}

bool LogFile::Lock(std::string& why) {
    if (handle_ == kNoFile) {
        why = "the file is not open";
        return false;
    }
#ifdef _WIN32
    OVERLAPPED whole{};
    if (!LockFileEx(reinterpret_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        why = "cannot be locked (" + ErrorText(GetLastError()) + ")";
        return false;
    }
#else
    int result = 0;
    while ((result = flock(static_cast<int>(handle_), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        why = std::string("cannot be locked: ") + std::strerror(errno);
        return false;
    }
#endif
    return true;
}

void LogFile::Unlock() {
    if (handle_ == kNoFile) return;
#ifdef _WIN32
    OVERLAPPED whole{};
    UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, MAXDWORD, MAXDWORD, &whole);
#else
    flock(static_cast<int>(handle_), LOCK_UN);
#endif
}

std::string LogFile::BytesBefore(std::uint64_t end, std::size_t count) const {
    if (handle_ == kNoFile) return {};
    const std::uint64_t start = end > count ? end - count : 0;
    std::string bytes(static_cast<std::size_t>(end - start), '\0');
#ifdef _WIN32
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(start);
    at.OffsetHigh = static_cast<DWORD>(start >> 32);
    DWORD read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &read, &at))
        return {};
    bytes.resize(read);
#else
    const ssize_t read = pread(static_cast<int>(handle_), bytes.data(), bytes.size(), static_cast<off_t>(start));
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
#endif
    return bytes;
}

bool LogFile::AppendWhole(std::uint64_t size, std::string_view block, std::string& why) {
#ifdef _WIN32
    if (handle_ == kNoFile) {
        why = "the file is not open";
        return false;
    }
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    std::size_t done = 0;
    bool written = true;
    while (written && done < block.size()) {
        const std::uint64_t offset = size + done;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD count = 0;
        if (!WriteFile(file, block.data() + done, static_cast<DWORD>(block.size() - done), &count, &at)) {
            why = "cannot be written (" + ErrorText(GetLastError()) + ")";
            written = false;
        } else if (count == 0) {
            why = "cannot be written: no room";
            written = false;
        }
        done += count;
    }
    if (written) return true;
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
        why += ", and the part written could not be taken back (" + ErrorText(GetLastError()) + ")";
    return false;
#else
    if (Append(block, why)) return true;
    if (ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0)
        why += std::string(", and the part written could not be taken back: ") + std::strerror(errno);
    return false;
#endif
}

std::string RunHeaderLine(std::chrono::system_clock::time_point at, std::string_view program, std::string_view version,
                          const std::vector<std::string>& args, long pid) {
    // Appended piece by piece: GCC 12 misreads chains of operator+ on short literals as
    // overlapping copies (-Wrestrict).
    std::string line = IsoTime(at);
    line.append(" ").append(program).append(" ").append(version).append(" pid ").append(std::to_string(pid));
    line.append(" started: ").append(program);
    for (const std::string& arg : args) line.append(" ").append(ShellQuoted(arg));
    return line;
}

// The pid ties this line to its header when runs share a log.
std::string RunFooterLine(std::chrono::system_clock::time_point at, std::string_view program, long pid, int status) {
    return IsoTime(at) + " " + std::string(program) + " pid " + std::to_string(pid) + " exited with status " +
           std::to_string(status);
}

}  // namespace tessarin::log
