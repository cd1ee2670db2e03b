// Several keyboards served by one loop: each keyboard is a job whose next step (a transfer)
// is due at a deadline, and the loop runs whichever step is due first, waiting in between for
// the earliest deadline, an arrival, an interrupt or the end of a transfer. A job may make its
// transfer on a worker thread of its own, so that a keyboard that does not answer holds up no
// other; the deadlines, the log blocks and the outcomes stay the loop's thread's, and the
// settle delays of different keyboards overlap.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessarin::cli {

using LoopClockPoint = std::chrono::steady_clock::time_point;

class LoopClock {
public:
    virtual ~LoopClock() = default;
    virtual LoopClockPoint Now() = 0;
};

// How the loop waits between steps.
class LoopWaiter {
public:
    virtual ~LoopWaiter() = default;
    // Returns by `deadline` (LoopClockPoint::max(): no end), earlier when something came that
    // the loop's host may want to see (an arrival), and, while `wakeOnInterrupt`, on an
    // interrupt.
    virtual void WaitUntil(LoopClockPoint deadline, bool wakeOnInterrupt) = 0;
    // Whether the run was asked to end (a signal).
    virtual bool Interrupted() = 0;
    // From any thread: a job's transfer has finished. The wait under way, or else the next
    // one, returns at once, also after an interrupt.
    virtual void Wake() = 0;
};

class LoopJob {
public:
    virtual ~LoopJob() = default;
    // When its next step is due; none once it is done.
    virtual std::optional<LoopClockPoint> NextDeadline() const = 0;
    // One step: a transfer, then the deadline of the next one, taken from `clock` right after
    // the transfer returned so that the settle delay counts from there.
    virtual void Step(LoopClock& clock) = 0;
    // The run was interrupted and this job's current step has had its settle delay: it starts
    // no further transfer, says how far it got, and is done. Never called while InFlight().
    virtual void Stop(LoopClock& clock) = 0;
    // A transfer of this job is running on another thread: its steps take its result (due at
    // once when it is back) or say that it is still awaited, also after an interrupt, until
    // it is back and its settle delay has begun.
    virtual bool InFlight() const { return false; }
    // The waiter of the loop the job is added to, to wake it from the job's worker thread.
    virtual void Attach(LoopWaiter& waiter) { (void)waiter; }
};

class DeadlineLoop {
public:
    DeadlineLoop(LoopClock& clock, LoopWaiter& waiter) : clock_(clock), waiter_(waiter) {}

    // A job to run from now on; also from inside a step or the host's call.
    void Add(std::unique_ptr<LoopJob> job) {
        job->Attach(waiter_);
        jobs_.push_back(std::move(job));
    }
    std::size_t Running() const { return jobs_.size(); }

    // What the host says after every wait (it may Add jobs first). Waking and ending are apart:
    // a retry the host plans says nothing about whether the run may end, however long the
    // host's own work took.
    struct Plan {
        // When to ask the host again at the latest; max(): on the next arrival only.
        LoopClockPoint wakeAt = LoopClockPoint::max();
        // From when the run may end once no job is left: min() as soon as the jobs are done,
        // max() never (an interrupt still ends it).
        LoopClockPoint endAt = LoopClockPoint::min();
    };
    using Host = std::function<Plan(DeadlineLoop& loop, LoopClockPoint now)>;

    // Runs the jobs until none is left and the host's end time has passed, or until an
    // interrupt has let every job finish its step. True when it ended on an interrupt.
    bool Run(const Host& host);

private:
    LoopClock& clock_;
    LoopWaiter& waiter_;
    std::vector<std::unique_ptr<LoopJob>> jobs_;
};

}  // namespace tessarin::cli
