#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

#include "device/file_lock.h"
#include "text/quoted_text.h"
#include "text/unicode_text.h"

namespace tessarin::filelock {

namespace {
constexpr DWORD kPollMilliseconds = 10;
// Any user may wait on and release the mutex; only the system and administrators may do more.
// So a run as an administrator and a run as the user at the console share one lock.
constexpr const wchar_t* kMutexAccess = L"D:(A;;0x00100001;;;WD)(A;;GA;;;SY)(A;;GA;;;BA)";
// The holder's record: any holder, of whatever account, writes it (SECTION_QUERY, MAP_READ,
// MAP_WRITE for everyone), so it is no proof of anything and is read as outside text.
constexpr const wchar_t* kRecordAccess = L"D:(A;;0x7;;;WD)(A;;GA;;;SY)(A;;GA;;;BA)";

// What a holder writes: `sequence` is odd while it writes, so that a reader can tell a torn copy.
struct HolderRecord {
    LONG sequence;
    DWORD pid;
    WCHAR user[kHolderTextUnits];
    WCHAR command[kHolderTextUnits];
};

// The record beside the mutex. Global\ where the account may make sections there (an
// administrator, a service); else Local\, seen by the runs of the same session.
std::wstring RecordName(const std::wstring& mutexName, bool global) {
    std::wstring name = mutexName + L"-holder";
    constexpr std::wstring_view kGlobal = L"Global\\";
    if (!global && name.compare(0, kGlobal.size(), kGlobal) == 0) name.replace(0, kGlobal.size(), L"Local\\");
    return name;
}

struct HeldMutex {
    HANDLE mutex = nullptr;
    HANDLE record = nullptr;
    HolderRecord* view = nullptr;
};

void CopyCut(WCHAR (&to)[kHolderTextUnits], const wchar_t* from) {
    std::wcsncpy(to, from, kHolderTextUnits - 1);
    to[kHolderTextUnits - 1] = L'\0';
}

// Writes this process into the record of `mutexName`; the record stays while `held` has it.
void Publish(const std::wstring& mutexName, HeldMutex& held) {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kRecordAccess, SDDL_REVISION_1, &descriptor, nullptr))
        security.lpSecurityDescriptor = descriptor;
    for (const bool global : {true, false}) {
        const std::wstring name = RecordName(mutexName, global);
        held.record =
            CreateFileMappingW(INVALID_HANDLE_VALUE, &security, PAGE_READWRITE, 0, sizeof(HolderRecord), name.c_str());
        if (held.record == nullptr) held.record = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name.c_str());
        if (held.record == nullptr) continue;
        held.view = static_cast<HolderRecord*>(
            MapViewOfFile(held.record, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(HolderRecord)));
        if (held.view != nullptr) break;
        // Another program's section, too small or not writable: no record.
        CloseHandle(held.record);
        held.record = nullptr;
    }
    if (descriptor != nullptr) LocalFree(descriptor);
    if (held.view == nullptr) return;
    WCHAR user[256] = {};
    DWORD userSize = static_cast<DWORD>(std::size(user));
    if (!GetUserNameW(user, &userSize)) user[0] = L'\0';
    WCHAR program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, static_cast<DWORD>(std::size(program)));
    const WCHAR* base = program;
    for (DWORD i = 0; i < length && i < std::size(program); ++i)
        if (program[i] == L'\\' || program[i] == L'/') base = program + i + 1;
    HolderRecord& record = *held.view;
    if ((InterlockedIncrement(&record.sequence) & 1) == 0) InterlockedIncrement(&record.sequence);
    record.pid = GetCurrentProcessId();
    CopyCut(record.user, user);
    CopyCut(record.command, base);
    InterlockedIncrement(&record.sequence);
}

void Withdraw(HeldMutex& held) {
    if (held.view != nullptr) {
        if ((InterlockedIncrement(&held.view->sequence) & 1) == 0) InterlockedIncrement(&held.view->sequence);
        held.view->pid = 0;
        InterlockedIncrement(&held.view->sequence);
        UnmapViewOfFile(held.view);
    }
    if (held.record != nullptr) CloseHandle(held.record);
}

// Up to the terminator or kHolderTextUnits, as UTF-8 with its control characters escaped.
std::string RecordText(const WCHAR (&units)[kHolderTextUnits]) {
    std::wstring text;
    for (std::size_t i = 0; i < kHolderTextUnits && units[i] != L'\0'; ++i) text += units[i];
    return EscapedControls(Utf8FromWide(text));
}

bool Running(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // Denied: it runs, as an account this one may not look into.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}
}  // namespace

std::optional<MutexHolder> ReadMutexHolder(const std::wstring& name) {
    for (const bool global : {true, false}) {
        const HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, RecordName(name, global).c_str());
        if (section == nullptr) continue;
        const auto* view =
            static_cast<const HolderRecord*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof(HolderRecord)));
        CloseHandle(section);
        if (view == nullptr) continue;
        std::optional<HolderRecord> copy;
        for (int attempt = 0; attempt < 3 && !copy; ++attempt) {
            const auto* sequence = static_cast<const volatile LONG*>(&view->sequence);
            const LONG before = *sequence;
            MemoryBarrier();
            HolderRecord taken;
            std::memcpy(&taken, view, sizeof taken);
            MemoryBarrier();
            if ((before & 1) == 0 && *sequence == before) copy = taken;
        }
        UnmapViewOfFile(view);
        if (!copy || copy->pid == 0 || copy->pid == GetCurrentProcessId() || !Running(copy->pid)) continue;
        return MutexHolder{static_cast<long>(copy->pid), RecordText(copy->user), RecordText(copy->command)};
    }
    return std::nullopt;
}

std::wstring MutexName(std::string_view key) {
    const std::string hash = KeyHash(key);
    return L"Global\\tessarin-keyboard-" + std::wstring(hash.begin(), hash.end());
}

namespace {
// The mutex of `name`, created with `security` or opened. One that another account made with a
// security that grants this one less than all access is opened for what a holder needs; a
// null handle leaves the error in `error`.
HANDLE CreateOrOpenMutex(SECURITY_ATTRIBUTES& security, const std::wstring& name, DWORD& error) {
    HANDLE handle = CreateMutexW(&security, FALSE, name.c_str());
    error = GetLastError();
    if (handle == nullptr && error == ERROR_ACCESS_DENIED) {
        handle = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
        error = GetLastError();
    }
    return handle;
}
}  // namespace

Attempt AcquireMutex(const std::wstring& name, std::chrono::milliseconds wait, bool (*stop)(), void*& mutex) {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Without its own security the mutex would lock other accounts out (see Foreign below).
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kMutexAccess, SDDL_REVISION_1, &descriptor, nullptr))
        return {Outcome::Failed, static_cast<long>(GetLastError())};
    security.lpSecurityDescriptor = descriptor;
    struct FreeDescriptor {
        PSECURITY_DESCRIPTOR descriptor;
        ~FreeDescriptor() {
            if (descriptor != nullptr) LocalFree(descriptor);
        }
    } freeDescriptor{descriptor};
    // The monotonic clock of the callers: the tick count moves in steps of 10 to 16 ms, so a
    // deadline on it could give up before the whole wait has passed.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    const auto slice = [&] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() <= 0 ? DWORD{0} : static_cast<DWORD>(std::min<long long>(kPollMilliseconds, left.count()));
    };
    DWORD error = 0;
    HANDLE handle = CreateOrOpenMutex(security, name, error);
    // Every run of this program makes the mutex with kMutexAccess, which lets every account
    // wait on it; one that does not, or another kind of object at the name, was made by another
    // program to keep the keyboard from this account. Refused at once: waiting would only make
    // it look like a run in progress.
    if (handle == nullptr && (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE))
        return {Outcome::Foreign, static_cast<long>(error)};
    if (handle == nullptr) return {Outcome::Failed, static_cast<long>(error)};
    for (;;) {
        const DWORD result = WaitForSingleObject(handle, slice());
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            auto* held = new HeldMutex{handle};
            Publish(name, *held);
            mutex = held;
            return {Outcome::Acquired, 0};
        }
        if (result != WAIT_TIMEOUT) {
            const DWORD failed = GetLastError();
            CloseHandle(handle);
            return {Outcome::Failed, static_cast<long>(failed)};
        }
        if (stop != nullptr && stop()) {
            CloseHandle(handle);
            return {Outcome::Stopped, 0};
        }
        if (Clock::now() >= deadline) {
            CloseHandle(handle);
            return {Outcome::Busy, 0};
        }
    }
}

void ReleaseMutexHandle(void* mutex) {
    auto* held = static_cast<HeldMutex*>(mutex);
    Withdraw(*held);
    ReleaseMutex(held->mutex);
    CloseHandle(held->mutex);
    delete held;
}

}  // namespace tessarin::filelock
