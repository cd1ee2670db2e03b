// The deadline loop on the real clock: between steps it sleeps until the earliest deadline,
// waking early when the arrival monitor has something (its descriptor, the thread's messages,
// or a change the simulated bus has due) or when a signal, or a stop request from another
// thread, asks the run to end.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/cli/deadline_loop.h"
#include "app/cli/interrupt.h"
#include "device/arrivals.h"

namespace tessarin::cli {

class SteadyLoopClock final : public LoopClock {
public:
    LoopClockPoint Now() override { return std::chrono::steady_clock::now(); }
};

// A request to end a run that another thread makes (a window's Stop button): the run ends as
// it does on a signal, after the keyboards in progress have finished their current transfer.
class StopRequest {
public:
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // From any thread; wakes the run's wait.
    void Request();
    bool Requested() const { return requested_.load(); }
    // Called by the thread that runs the loop before it waits (Windows wakes it by a message).
    void BindWaitingThread();
    // POSIX: readable once requested; -1 elsewhere.
    int Descriptor() const { return fds_[0]; }

private:
    std::atomic<bool> requested_{false};
    int fds_[2] = {-1, -1};
    std::atomic<std::uint32_t> thread_{0};
};

// What a worker thread signals when its transfer is back: a pipe's byte on POSIX, an
// auto-reset event on Windows, either one waking the loop's wait.
class TransferWake {
public:
    TransferWake();
    ~TransferWake();
    TransferWake(const TransferWake&) = delete;
    TransferWake& operator=(const TransferWake&) = delete;

    // From any thread.
    void Signal();
    // After a wait: forgets the signals it has seen (the loop then looks at every job).
    void Drain();
    WakeSource Source() const;

private:
    int fds_[2] = {-1, -1};
    void* event_ = nullptr;
};

class ArrivalWaiter final : public LoopWaiter {
public:
    // `monitor` may be null: a run that waits for no arrivals (write --all). `stop`, when
    // given, ends the run as a signal does.
    explicit ArrivalWaiter(ArrivalMonitor* monitor, StopRequest* stop = nullptr) : monitor_(monitor), stop_(stop) {}
    void WaitUntil(LoopClockPoint deadline, bool wakeOnInterrupt) override;
    bool Interrupted() override;
    void Wake() override { wake_.Signal(); }

private:
    ArrivalMonitor* monitor_;
    StopRequest* stop_;
    TransferWake wake_;
};

}  // namespace tessarin::cli
