#include "app/cli/deadline_loop.h"

#include <algorithm>

namespace tessarin::cli {

bool DeadlineLoop::Run(const Host& host) {
    bool interrupted = false;
    Plan plan;
    for (;;) {
        if (!interrupted && waiter_.Interrupted()) interrupted = true;
        if (!interrupted) plan = host(*this, clock_.Now());

        // Every step that is due, the earliest first; a step takes time, so the clock is read
        // again after each one.
        bool jobEnded = false;
        for (;;) {
            const std::size_t before = jobs_.size();
            jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                                       [](const std::unique_ptr<LoopJob>& job) { return !job->NextDeadline(); }),
                        jobs_.end());
            jobEnded = jobEnded || jobs_.size() < before;
            auto due = std::min_element(jobs_.begin(), jobs_.end(), [](const auto& a, const auto& b) {
                return *a->NextDeadline() < *b->NextDeadline();
            });
            if (due == jobs_.end() || *(*due)->NextDeadline() > clock_.Now()) break;
            if (!interrupted && waiter_.Interrupted()) interrupted = true;
            // A transfer in flight runs to its end and has its settle delay, whatever came.
            if (interrupted && !(*due)->InFlight())
                (*due)->Stop(clock_);
            else
                (*due)->Step(clock_);
        }

        // The last job's end may change the host's mind (it takes no further job): it is asked
        // again before the loop waits for new work.
        if (jobs_.empty() && jobEnded && !interrupted) continue;
        const LoopClockPoint now = clock_.Now();
        if (jobs_.empty() && (interrupted || now >= plan.endAt)) return interrupted;
        LoopClockPoint until = jobs_.empty() ? std::min(plan.wakeAt, plan.endAt) : plan.wakeAt;
        for (const auto& job : jobs_) until = std::min(until, *job->NextDeadline());
        // The host's wake time may have passed during its own work: ask it again at once
        // rather than wait for nothing.
        if (until <= now && !interrupted) continue;
        // A step's settle delay is the keyboard's, whatever comes: after an interrupt the wait
        // runs to the deadline.
        waiter_.WaitUntil(until, !interrupted);
    }
}

}  // namespace tessarin::cli
