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

Attempt AcquireMutex(const std::wstring& name, std::chrono::milliseconds wait, bool (*stop)(), void*& mutex) {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kMutexAccess, SDDL_REVISION_1, &descriptor, nullptr))
        security.lpSecurityDescriptor = descriptor;
    HANDLE handle = CreateMutexW(&security, FALSE, name.c_str());
    const DWORD created = GetLastError();
    if (descriptor != nullptr) LocalFree(descriptor);
    if (handle == nullptr) {
        // Made by another user without the access above: it exists, so someone holds or held it.
        if (created == ERROR_ACCESS_DENIED) return {Outcome::Busy, 0};
        return {Outcome::Failed, static_cast<long>(created)};
    }
    // The monotonic clock of the callers: the tick count moves in steps of 10 to 16 ms, so a
    // deadline on it could give up before the whole wait has passed.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const DWORD slice =
            left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(kPollMilliseconds, left.count()));
        const DWORD result = WaitForSingleObject(handle, slice);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            mutex = handle;
            return {Outcome::Acquired, 0};
        }
        if (result != WAIT_TIMEOUT) {
            const DWORD error = GetLastError();
            CloseHandle(handle);
            return {Outcome::Failed, static_cast<long>(error)};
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
