#include "app/cli/watch_engine.h"

#include <algorithm>
#include <cctype>

#include "app/cli/loop_waiter.h"
#include "config/config_codec.h"
#include "device/interface_identity.h"
#include "device/target_identity.h"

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
                         std::optional<log::RecordFile> record, WatchEvents& events)
    : options_(options),
      newSession_(std::move(newSession)),
      monitor_(monitor),
      record_(std::move(record)),
      events_(events),
      search_(newSession_()) {}

WatchEnd WatchEngine::Run(LoopWaiter& waiter) {
    SteadyLoopClock clock;
    DeadlineLoop loop(clock, waiter);
    lastArrival_ = clock.Now();
    // Those attached now; the monitor, opened before, reports whatever comes after.
    Search(loop, clock, {}, true);
    const bool interrupted = loop.Run([&](DeadlineLoop& l, LoopClockPoint) { return Host(l, clock); });
    return {tally_, interrupted, recordFailure_, startListingFailure_};
}

bool WatchEngine::CountReached() const { return options_.count && started_ >= *options_.count; }

bool WatchEngine::TakesKeyboards() const {
    return !CountReached() && !recordFailure_ && startListingFailure_.empty() && events_.Shown();
}

DeadlineLoop::Plan WatchEngine::Host(DeadlineLoop& loop, LoopClock& clock) {
    std::vector<ArrivalEvent> added;
    for (ArrivalEvent& event : monitor_.Take()) {
        if (event.kind == ArrivalEvent::Kind::Removed) {
            // Plugged in again, the unit is configured again.
            handled_.erase(PathKey(event.path));
            refused_.erase(PathKey(event.path));
            arrivals_.erase(PathKey(event.path));
            events_.Unplugged(event.path);
        } else if (const auto ids = InterfaceIdentity(event.path);
                   !ids || IsTargetKeyboard(ids->VendorID, ids->ProductID)) {
            // Another maker's device is no reason to search: a storm of them costs no search
            // and no log line.
            added.push_back(std::move(event));
        }
    }
    const LoopClockPoint now = clock.Now();
    bool retryDue = false;
    for (const auto& [key, retry] : refused_) retryDue = retryDue || now >= retry.next;
    if (TakesKeyboards() && (!added.empty() || retryDue)) Search(loop, clock, added, false);

    DeadlineLoop::Plan plan;
    if (!TakesKeyboards()) return plan;
    // Only --timeout, counted from the last arrival, lets the run end by itself; an open
    // still being retried is waited for, whatever the timeout.
    plan.endAt = options_.timeout && refused_.empty() ? lastArrival_ + *options_.timeout : LoopClockPoint::max();
    for (const auto& [key, retry] : refused_) plan.wakeAt = std::min(plan.wakeAt, retry.next);
    return plan;
}

// Whether a keyboard the search found is to be acted on now. A search that one arrival
// triggers also finds nodes that have not had their own event yet: where events come after
// the rules (udevd), such a node may still be root's alone, and its event will say when it is
// ready; where they come before (the kernel's), one that opens is ready, one that is refused
// waits for its event and the retries it brings. Either way its event is not lost to a
// refusal reported too early.
bool WatchEngine::Ready(const SeenInterface& seen, bool atStart) const {
    if (arrivals_.count(PathKey(seen.path)) != 0) return true;
    if (atStart) return !monitor_.EventsAfterRules() || monitor_.Settled(seen.path);
    return seen.opened && !monitor_.EventsAfterRules();
}

// Starts every keyboard of the IDs that is present, ready and not yet handled.
void WatchEngine::Search(DeadlineLoop& loop, LoopClock& clock, const std::vector<ArrivalEvent>& added, bool atStart) {
    for (const ArrivalEvent& event : added) {
        lastArrival_ = std::max(lastArrival_, clock.Now());
        refused_.erase(PathKey(event.path));
        arrivals_[PathKey(event.path)] = event;
    }
    const std::vector<SeenInterface> found = FindKeyboards(*search_, newSession_);
    if (const std::string& failure = search_->ListingFailure(); !failure.empty()) {
        // Nothing is known of what is attached: no refused open is forgotten for it, and the
        // retries they bring do not repeat the same words.
        if ((atStart || !added.empty() || failure != lastListingFailure_) && events_.ListingFailed(failure, atStart))
            startListingFailure_ = failure;
        lastListingFailure_ = failure;
        return;
    }
    lastListingFailure_.clear();
    // A search may take longer than the retry interval: the next try counts from its end.
    const LoopClockPoint now = clock.Now();
    // One gone without a word from the monitor is retried no more.
    std::erase_if(refused_, [&](const auto& entry) {
        return std::none_of(found.begin(), found.end(),
                            [&](const SeenInterface& seen) { return PathKey(seen.path) == entry.first; });
    });
    for (const SeenInterface& seen : found) {
        if (!TakesKeyboards()) return;
        const std::string key = PathKey(seen.path);
        if (handled_.count(key) != 0 || !Ready(seen, atStart)) continue;
        if (!seen.opened) {
            // Where the events come before the system grants access, the open is tried
            // again for a short while; after that the refusal stands, reported once.
            const auto arrival = arrivals_.find(key);
            if (arrival != arrivals_.end() && monitor_.RetryRefusedOpen(arrival->second, now)) {
                refused_[key].next = now + kRetryEvery;
                continue;
            }
            refused_.erase(key);
            handled_.insert(key);
            ++started_;
            events_.Started(seen);
            Report(NotAccessible(seen));
            continue;
        }
        refused_.erase(key);
        handled_.insert(key);
        ++started_;
        events_.Started(seen);
        auto run = std::make_unique<KeyboardRun>(seen.session ? seen.session : newSession_(), options_, seen, now,
                                                 [this](const KeyboardOutcome& o) { Report(o); });
        run->OnPhase([this, path = seen.path](KeyboardPhase phase) { events_.Phase(path, phase); });
        SeenInterface named = seen;
        named.session.reset();  // the run alone holds its session
        run->OnNoAnswerYet([this, named = std::move(named)] { events_.NoAnswerYet(named); });
        loop.Add(std::move(run));
    }
}

void WatchEngine::Report(const KeyboardOutcome& o) {
    const auto at = std::chrono::system_clock::now();
    const bool ok = o.error.empty() && !o.interrupted;
    ++tally_.configured;
    if (!ok)
        ++tally_.failed;
    else if (o.written)
        ++tally_.written;
    else
        ++tally_.unchanged;
    // The row first: a keyboard shown as done is in the record, whatever becomes of the output.
    if (record_) {
        std::string why;
        if (!record_->Append(RecordRowOf(o, at, EncodeConfigByte(options_.model, options_.host)), why) &&
            !recordFailure_) {
            recordFailure_ = true;
            events_.RecordFailed(why);
        }
    }
    events_.Finished(tally_.configured, o, ok, at, tally_);
}

}  // namespace tessarin::cli
