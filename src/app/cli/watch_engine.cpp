#include "app/cli/watch_engine.h"

#include <algorithm>
#include <cctype>

namespace tessarin::cli {
namespace {

// How soon a refused open is tried again while access may still be granted.
constexpr auto kRetryEvery = std::chrono::milliseconds(50);

// Windows names one interface in different cases in its notifications and in its search.
std::string PathKey(const std::string& path) {
#ifdef _WIN32
    std::string key = path;
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return key;
#else
    return path;
#endif
}

}  // namespace

WatchEngine::WatchEngine(const CliOptions& options, DeviceSession::SessionMaker newSession, ArrivalMonitor& monitor,
                         WatchEvents& events)
    : options_(options),
      newSession_(std::move(newSession)),
      monitor_(monitor),
      events_(events),
      search_(newSession_()) {}

bool WatchEngine::Run(LoopClock& clock, LoopWaiter& waiter) {
    DeadlineLoop loop(clock, waiter);
    lastArrival_ = clock.Now();
    // Those attached now; the monitor, opened before, reports whatever comes after.
    Search(loop, clock, {});
    return loop.Run([&](DeadlineLoop& l, LoopClockPoint) { return Host(l, clock); });
}

bool WatchEngine::CountReached() const { return options_.count && started_ >= *options_.count; }

DeadlineLoop::Plan WatchEngine::Host(DeadlineLoop& loop, LoopClock& clock) {
    std::vector<ArrivalEvent> added;
    for (ArrivalEvent& event : monitor_.Take()) {
        if (event.kind == ArrivalEvent::Kind::Removed) {
            // Plugged in again, the unit is configured again.
            handled_.erase(PathKey(event.path));
            refused_.erase(PathKey(event.path));
            arrivals_.erase(PathKey(event.path));
            events_.Unplugged(event.path);
        } else {
            added.push_back(std::move(event));
        }
    }
    const LoopClockPoint now = clock.Now();
    bool retryDue = false;
    for (const auto& [key, retry] : refused_) retryDue = retryDue || now >= retry.next;
    if (!ending_ && !CountReached() && (!added.empty() || retryDue)) Search(loop, clock, added);

    DeadlineLoop::Plan plan;
    if (ending_ || CountReached()) return plan;
    // Only --timeout, counted from the last arrival, lets the run end by itself; an open
    // still being retried is waited for, whatever the timeout.
    plan.endAt = options_.timeout && refused_.empty() ? lastArrival_ + *options_.timeout : LoopClockPoint::max();
    for (const auto& [key, retry] : refused_) plan.wakeAt = std::min(plan.wakeAt, retry.next);
    return plan;
}

void WatchEngine::Begin(const std::string& key) {
    refused_.erase(key);
    handled_.insert(key);
    ++started_;
}

// Starts every keyboard of the IDs that is present and not yet handled.
void WatchEngine::Search(DeadlineLoop& loop, LoopClock& clock, const std::vector<ArrivalEvent>& added) {
    for (const ArrivalEvent& event : added) {
        lastArrival_ = std::max(lastArrival_, clock.Now());
        refused_.erase(PathKey(event.path));
        arrivals_[PathKey(event.path)] = event;
    }
    const std::vector<SeenInterface> found = FindKeyboards(*search_, newSession_);
    // A search may take longer than the retry interval: the next try counts from its end.
    const LoopClockPoint searched = clock.Now();
    // One gone without a word from the monitor is retried no more.
    std::erase_if(refused_, [&](const auto& entry) {
        return std::none_of(found.begin(), found.end(),
                            [&](const SeenInterface& seen) { return PathKey(seen.path) == entry.first; });
    });
    for (const SeenInterface& seen : found) {
        if (CountReached()) return;
        const std::string key = PathKey(seen.path);
        if (handled_.count(key) != 0) continue;
        if (!seen.opened) {
            // Where the events come before the system grants access, the open is tried
            // again for a short while; after that the refusal stands, reported once.
            const auto arrival = arrivals_.find(key);
            if (arrival != arrivals_.end() && monitor_.RetryRefusedOpen(arrival->second, searched)) {
                refused_[key].next = searched + kRetryEvery;
                continue;
            }
            Begin(key);
            events_.Started(seen);
            events_.Finished(NotAccessible(seen), std::chrono::system_clock::now());
            continue;
        }
        Begin(key);
        events_.Started(seen);
        const std::string path = seen.path;
        loop.Add(std::make_unique<KeyboardRun>(
            seen.session ? seen.session : newSession_(), options_, seen, searched,
            [this](KeyboardOutcome o) { events_.Finished(std::move(o), std::chrono::system_clock::now()); },
            [this, path](KeyboardStage stage) { events_.Stage(path, stage); }));
    }
}

}  // namespace tessarin::cli
