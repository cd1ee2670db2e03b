/*
 * Runs the watch engine on its own thread and hands its callbacks over as queued events. Start
 * opens the record on the caller's thread, so a refusal comes back at once, and only then launches
 * Serve, which sets up the arrival monitor and the engine and posts Ended as its last act. Events
 * turns each callback into a BenchEvent, Post queues it under the mutex and tells the listener,
 * and Take empties the queue. The thread works on the BenchRun's own members, so the destructor
 * stops and joins it before they go.
 */
#include "app/bench/bench_run.h"

#include <utility>

#include "app/cli/watch_engine.h"
#include "device/arrivals.h"

namespace tessarin::bench {

// Each callback copies what it is given into the event, so the queue holds no reference to the
// engine's data.
class BenchRun::Events final : public cli::WatchEvents {
public:
    explicit Events(BenchRun& run) : run_(run) {}

    void Started(const cli::SeenInterface& seen) override {
        BenchEvent event;
        event.kind = BenchEvent::Kind::Started;
        event.path = seen.path;
        event.location = seen.location;
        run_.Post(std::move(event));
    }
    void Phase(const std::string& path, cli::KeyboardPhase phase) override {
        BenchEvent event;
        event.kind = BenchEvent::Kind::Phase;
        event.path = path;
        event.phase = phase;
        run_.Post(std::move(event));
    }
    void NoAnswerYet(const cli::SeenInterface& seen) override {
        BenchEvent event;
        event.kind = BenchEvent::Kind::NoAnswerYet;
        event.path = seen.path;
        run_.Post(std::move(event));
    }
    void Finished(int, const cli::KeyboardOutcome& outcome, bool ok, std::chrono::system_clock::time_point,
                  const cli::WatchTally& tally) override {
        BenchEvent event;
        event.kind = BenchEvent::Kind::Finished;
        event.path = outcome.path;
        event.outcome = outcome;
        event.ok = ok;
        event.tally = tally;
        run_.Post(std::move(event));
    }
    void Unplugged(const std::string& path) override {
        BenchEvent event;
        event.kind = BenchEvent::Kind::Unplugged;
        event.path = path;
        run_.Post(std::move(event));
    }
    void RecordFailed(const std::string& why) override {
        BenchEvent event;
        event.kind = BenchEvent::Kind::RecordFailed;
        event.text = why;
        run_.Post(std::move(event));
    }

    // As watch: at the start the run ends on it (its end says why), later it goes on.
    bool ListingFailed(const std::string& failure, bool atStart) override {
        BenchEvent event;
        event.kind = BenchEvent::Kind::ListingFailed;
        event.text = cli::ListingFailedLine(failure, atStart);
        run_.Post(std::move(event));
        return atStart;
    }

private:
    BenchRun& run_;
};

// Only fills in the options; the thread is started by Start, once the object is complete.
BenchRun::BenchRun(const BenchSettings& settings, SystemLookup lookup, Notify notify)
    : lookup_(lookup), notify_(std::move(notify)) {
    options_.verb = cli::Verb::Watch;
    options_.model = settings.model;
    options_.host = settings.host;
    options_.recordFile = settings.recordFile;
    options_.count = settings.count;
    options_.timeout = settings.timeout;
}

std::unique_ptr<BenchRun> BenchRun::Start(const BenchSettings& settings, SystemLookup lookup, Notify notify,
                                          std::string& why) {
    std::optional<log::RecordFile> record = log::RecordFile::Open(settings.recordFile, why);
    if (!record) return nullptr;
    // The constructor is private, out of reach of std::make_unique.
    std::unique_ptr<BenchRun> run(new BenchRun(settings, lookup, std::move(notify)));
    // The thread holds the object's address, which stays the same when the unique_ptr is moved.
    // The lambda is mutable so that it can move the record out of its capture.
    run->thread_ = std::thread([raw = run.get(), file = std::move(record)]() mutable { raw->Serve(std::move(file)); });
    return run;
}

BenchRun::~BenchRun() {
    // The request must come before the join: a run without a count or timeout would otherwise be
    // waited for without end.
    Stop();
    Join();
}

void BenchRun::Stop() { stop_.Request(); }

void BenchRun::Join() {
    if (thread_.joinable()) thread_.join();
}

std::vector<BenchEvent> BenchRun::Take() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(queue_, {});
}

void BenchRun::Post(BenchEvent event) {
    if (notify_) {
        const BenchEvent& told = event;
        {
            // The lock is let go before the callback, which may then call Take itself without a
            // deadlock and finds the event already queued.
            const std::lock_guard<std::mutex> hold(mutex_);
            queue_.push_back(told);
        }
        notify_(told);
        return;
    }
    const std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(event));
}

void BenchRun::Serve(std::optional<log::RecordFile> record) {
    BenchEvent end;
    end.kind = BenchEvent::Kind::Ended;
    // Opened on this thread: on Windows the notifications come as this thread's messages.
    std::string why;
    const std::unique_ptr<ArrivalMonitor> monitor = OpenArrivalMonitor(why);
    if (!monitor) {
        // Even a run that never began ends with Ended, so a window waiting for that event is not
        // left hanging.
        end.text = "keyboards plugged in cannot be seen here: " + why;
        return Post(std::move(end));
    }
    stop_.BindWaitingThread();
    Events events(*this);
    const SystemLookup lookup = lookup_;
    cli::WatchEngine engine(
        options_, [lookup] { return std::make_shared<cli::DeviceSession>(lookup); }, *monitor, std::move(record),
        events);
    cli::ArrivalWaiter waiter(monitor.get(), &stop_);
    const cli::WatchEnd result = engine.Run(waiter);
    end.tally = result.tally;
    // The line is worded as for the start because Events::ListingFailed asks the run to end only
    // for a failure there.
    if (!result.listingFailure.empty()) end.text = cli::ListingFailedLine(result.listingFailure, true);
    Post(std::move(end));
}

}  // namespace tessarin::bench
