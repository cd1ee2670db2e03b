#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "device/file_lock.h"

namespace tessarin::filelock {

namespace {
constexpr DWORD kPollMilliseconds = 10;
// Any user may wait on and release the mutex; only the system and administrators may do more.
// So a run as an administrator and a run as the user at the console share one lock.
constexpr const wchar_t* kMutexAccess = L"D:(A;;0x00100001;;;WD)(A;;GA;;;SY)(A;;GA;;;BA)";
}  // namespace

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
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kMutexAccess, SDDL_REVISION_1, &descriptor, nullptr))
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
    // Another account's mutex that grants this one nothing: it exists, so a run of that account
    // holds or held it. Waited for like a held one; it goes when its last handle closes.
    while (handle == nullptr && error == ERROR_ACCESS_DENIED) {
        if (stop != nullptr && stop()) return {Outcome::Stopped, 0};
        if (Clock::now() >= deadline) return {Outcome::Busy, 0};
        Sleep(slice());
        handle = CreateOrOpenMutex(security, name, error);
    }
    if (handle == nullptr) return {Outcome::Failed, static_cast<long>(error)};
    for (;;) {
        const DWORD result = WaitForSingleObject(handle, slice());
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            mutex = handle;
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
    ReleaseMutex(static_cast<HANDLE>(mutex));
    CloseHandle(static_cast<HANDLE>(mutex));
}

}  // namespace tessarin::filelock
