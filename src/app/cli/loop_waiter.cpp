#include "app/cli/loop_waiter.h"

#include <algorithm>

#include "app/cli/interrupt.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessarin::cli {

StopRequest::StopRequest() {
#ifndef _WIN32
    // Without a pipe a stop is still seen, at the next wake of the loop.
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
#endif
}

StopRequest::~StopRequest() {
#ifndef _WIN32
    for (const int fd : fds_)
        if (fd >= 0) close(fd);
#endif
}

void StopRequest::Request() {
    requested_.store(true);
#ifdef _WIN32
    if (const std::uint32_t thread = thread_.load(); thread != 0) PostThreadMessageW(thread, WM_NULL, 0, 0);
#else
    if (fds_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(fds_[1], &byte, 1);
    }
#endif
}

void StopRequest::BindWaitingThread() {
#ifdef _WIN32
    thread_.store(GetCurrentThreadId());
    // A request made before the thread was known wakes its first wait all the same.
    if (requested_.load()) PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
#endif
}

TransferWake::TransferWake() {
#ifdef _WIN32
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
#else
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
#endif
}

TransferWake::~TransferWake() {
#ifdef _WIN32
    if (event_ != nullptr) CloseHandle(static_cast<HANDLE>(event_));
#else
    for (const int fd : fds_)
        if (fd >= 0) close(fd);
#endif
}

void TransferWake::Signal() {
#ifdef _WIN32
    if (event_ != nullptr) SetEvent(static_cast<HANDLE>(event_));
#else
    // A full pipe wakes the wait all the same.
    if (fds_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(fds_[1], &byte, 1);
    }
#endif
}

void TransferWake::Drain() {
#ifndef _WIN32
    // The event resets itself as the wait sees it.
    char bytes[64];
    if (fds_[0] >= 0)
        while (read(fds_[0], bytes, sizeof bytes) > 0) {
        }
#endif
}

WakeSource TransferWake::Source() const { return {fds_[0], event_}; }

void ArrivalWaiter::WaitUntil(LoopClockPoint deadline, bool wakeOnInterrupt) {
    if (wakeOnInterrupt && stop_ != nullptr && stop_->Requested()) return;
#ifdef _WIN32
    // The stop's wake-up message has done its work once seen: left in the queue, it would end
    // every later wait at once, the settle delays after the stop included.
    if (stop_ != nullptr) {
        MSG message;
        while (PeekMessageW(&message, reinterpret_cast<HWND>(-1), WM_NULL, WM_NULL, PM_REMOVE)) {
        }
    }
#endif
    int descriptor = -1;
    if (monitor_ != nullptr) {
        // No descriptor wakes the wait for a change known in advance.
        if (const auto next = monitor_->NextChangeAt()) deadline = std::min(deadline, *next);
        descriptor = monitor_->Descriptor();
    }
    const WakeSource wake = wake_.Source();
    // Without a pipe or an event (no descriptor left), a transfer's end is looked for often.
    if (wake.descriptor < 0 && wake.event == nullptr)
        deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    WaitForInput(deadline, descriptor, wakeOnInterrupt, stop_ != nullptr ? stop_->Descriptor() : -1, wake);
    wake_.Drain();
}

bool ArrivalWaiter::Interrupted() { return InterruptRequested() != 0 || (stop_ != nullptr && stop_->Requested()); }

}  // namespace tessarin::cli
