// The operating-system locks under the keyboard locks, shared by the backends that need them:
// on POSIX systems an exclusive flock polled until a deadline, on Windows a named mutex.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::filelock {

// Foreign (Windows): an object at the lock's name that this account may not wait on, or not a
// mutex; this program never makes one, so another program did.
enum class Outcome { Acquired, Busy, Stopped, Failed, Foreign };

struct Attempt {
    Outcome outcome = Outcome::Failed;
    long error = 0;  // errno, or the Windows error code, when it failed
};

// 16 upper-case hexadecimal digits of a hash of `key` upper-cased: device paths compare
// without regard to case, and a name made of it fits wherever a lock's name must.
std::string KeyHash(std::string_view key);

#ifdef _WIN32
// "Global\tessarin-keyboard-" and the KeyHash of the key: one name per keyboard for every
// session on the machine (a service and the user at the console share the keyboard), and no
// backslash of the path inside the name, where Windows would read it as a namespace.
std::wstring MutexName(std::string_view key);
// Creates or opens the named mutex and waits for it; on Acquired `mutex` holds what
// ReleaseMutexHandle lets go. A mutex its last holder abandoned (the process died) is acquired:
// the keyboard is free. The holder tells who it is in a record beside the mutex (a named
// section, the mutex's name and "-holder"), until it lets go.
Attempt AcquireMutex(const std::wstring& name, std::chrono::milliseconds wait, bool (*stop)(), void*& mutex);
void ReleaseMutexHandle(void* mutex);

// Who holds the mutex of `name`, from its holder's record: its process ID, user and program as
// the holder wrote them. Any program may write that record, so the texts are cut to
// kHolderTextUnits and their control characters escaped, and a record of a process that is no
// longer running is none. None either when the holder could make no record the reader sees.
struct MutexHolder {
    long pid = 0;
    std::string user, command;
};
inline constexpr std::size_t kHolderTextUnits = 64;
std::optional<MutexHolder> ReadMutexHolder(const std::wstring& name);
#else
// flock(LOCK_EX | LOCK_NB) on `fd`, tried again until `wait` has passed. The lock belongs to
// the open file description: a descriptor opened anew contends, a dup or a fork's copy shares it.
Attempt LockExclusive(int fd, std::chrono::milliseconds wait, bool (*stop)());
// The process that holds a flock on the file of `fd`, from /proc/locks; none when unknown.
std::optional<long> FlockHolder(int fd);
// The holder of a flock on the file MAJOR:MINOR:INODE in the text of /proc/locks: the pid of
// its first FLOCK line that holds it (waiters, marked "->", are passed over).
std::optional<long> FlockHolderIn(std::string_view locks, unsigned major, unsigned minor, unsigned long long inode);
// The user name (else the uid) and the command name of a process, from /proc; empty when the
// system does not say. The command is cut to printable ASCII, '?' for the rest: it is the
// other program's own text.
std::string ProcessUser(long pid);
std::string ProcessCommand(long pid);
#endif

}  // namespace tessarin::filelock
