// The loop that serves several keyboards from one thread, on a fake clock: steps run in the
// order of their deadlines, settle delays overlap and count from the end of each transfer,
// waits never spin, and an interrupt lets the steps under way finish their settle delay.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cli/deadline_loop.h"

namespace tessarin::cli {
namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;

const LoopClockPoint kStart{std::chrono::hours(1)};

struct FakeClock final : LoopClock {
    LoopClockPoint Now() override { return now; }
    LoopClockPoint now = kStart;
};

// Advances the clock to each deadline, or to the next "arrival" or interrupt before it.
struct FakeWaiter final : LoopWaiter {
    explicit FakeWaiter(FakeClock& c) : clock(c) {}
    void WaitUntil(LoopClockPoint deadline, bool wakeOnInterrupt) override {
        waits.push_back({clock.now, deadline, wakeOnInterrupt});
        LoopClockPoint until = deadline;
        for (const LoopClockPoint at : arrivals)
            if (at > clock.now) until = std::min(until, at);
        if (wakeOnInterrupt && interruptAt && *interruptAt > clock.now) until = std::min(until, *interruptAt);
        ASSERT_NE(until, LoopClockPoint::max()) << "a wait without end";
        clock.now = until;
    }
    bool Interrupted() override { return interruptAt && clock.now >= *interruptAt; }
    void Wake() override { ++woken; }

    struct Wait {
        LoopClockPoint from, deadline;
        bool wakeOnInterrupt;
    };
    FakeClock& clock;
    std::vector<Wait> waits;
    std::vector<LoopClockPoint> arrivals;
    std::optional<LoopClockPoint> interruptAt;
    int woken = 0;
};

// A keyboard's run: `steps` transfers of `transfer` each, `settle` after each one.
struct Trace {
    std::vector<LoopClockPoint> starts, ends;
    std::optional<LoopClockPoint> stopped;
};

class FakeJob final : public LoopJob {
public:
    FakeJob(Trace& trace, LoopClockPoint first, int steps, Duration transfer = 3ms, Duration settle = 100ms)
        : trace_(trace), next_(first), left_(steps), transfer_(transfer), settle_(settle) {}
    std::optional<LoopClockPoint> NextDeadline() const override { return next_; }
    void Step(LoopClock& clock) override {
        auto& fake = static_cast<FakeClock&>(clock);
        trace_.starts.push_back(fake.now);
        fake.now += transfer_;
        trace_.ends.push_back(fake.now);
        next_ = --left_ > 0 ? std::optional(clock.Now() + settle_) : std::nullopt;
    }
    void Stop(LoopClock& clock) override {
        trace_.stopped = clock.Now();
        next_.reset();
    }

private:
    Trace& trace_;
    std::optional<LoopClockPoint> next_;
    int left_;
    Duration transfer_, settle_;
};

// A keyboard whose one transfer is out on a worker until `backAt` (the worker's wake-up is one
// of the waiter's arrivals), then has its settle delay.
class InFlightJob final : public LoopJob {
public:
    InFlightJob(Trace& trace, FakeClock& clock, Duration silence) : trace_(trace), clock_(clock), silence_(silence) {}
    std::optional<LoopClockPoint> NextDeadline() const override {
        if (done_) return std::nullopt;
        if (!backAt_) return kStart;
        if (inFlight_) return clock_.now >= *backAt_ ? *backAt_ : LoopClockPoint::max();
        return *backAt_ + 100ms;
    }
    void Step(LoopClock& clock) override {
        if (!backAt_) {
            trace_.starts.push_back(clock.Now());
            backAt_ = clock.Now() + silence_;
            inFlight_ = true;
        } else if (inFlight_) {
            trace_.ends.push_back(clock.Now());
            inFlight_ = false;
        } else {
            done_ = true;
        }
    }
    void Stop(LoopClock& clock) override {
        EXPECT_FALSE(inFlight_) << "stopped with its transfer in flight";
        trace_.stopped = clock.Now();
        done_ = true;
    }
    bool InFlight() const override { return inFlight_; }

private:
    std::optional<LoopClockPoint> backAt_;
    Trace& trace_;
    FakeClock& clock_;
    Duration silence_;
    bool inFlight_ = false;
    bool done_ = false;
};

class DeadlineLoopTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeWaiter waiter{clock};
    DeadlineLoop loop{clock, waiter};
    // Ends as soon as the jobs are done.
    static DeadlineLoop::Plan NoMoreWork(DeadlineLoop&, LoopClockPoint) { return {}; }

    void ExpectNoSpinning() const {
        for (const auto& wait : waiter.waits) EXPECT_GT(wait.deadline, wait.from) << "a wait that was due already";
    }
};

TEST_F(DeadlineLoopTest, FourKeyboardsTakeTheTimeOfOneWithEachSettleDelayAfterItsTransfer) {
    // A lone keyboard first, as the measure.
    Trace alone;
    loop.Add(std::make_unique<FakeJob>(alone, kStart, 5));
    EXPECT_FALSE(loop.Run(NoMoreWork));
    const Duration one = alone.ends.back() - kStart;

    clock.now = kStart;
    waiter.waits.clear();
    Trace traces[4];
    for (Trace& trace : traces) loop.Add(std::make_unique<FakeJob>(trace, kStart, 5));
    EXPECT_FALSE(loop.Run(NoMoreWork));
    LoopClockPoint last = kStart;
    for (const Trace& trace : traces) {
        ASSERT_EQ(trace.starts.size(), 5u);
        for (std::size_t k = 1; k < trace.starts.size(); ++k)
            EXPECT_GE(trace.starts[k] - trace.ends[k - 1], 100ms) << "settle delay counted from the transfer's end";
        last = std::max(last, trace.ends.back());
    }
    EXPECT_LT(last - kStart, one * 13 / 10);
    // One thread: no two transfers overlap, and each starts when it is due, in deadline order.
    std::vector<std::pair<LoopClockPoint, LoopClockPoint>> all;
    for (const Trace& trace : traces)
        for (std::size_t k = 0; k < trace.starts.size(); ++k) all.push_back({trace.starts[k], trace.ends[k]});
    std::sort(all.begin(), all.end());
    for (std::size_t k = 1; k < all.size(); ++k) EXPECT_GE(all[k].first, all[k - 1].second);
    ExpectNoSpinning();
    EXPECT_LE(waiter.waits.size(), 4u) << "one wait per settle round";
}

// The loop waits on nothing but deadlines and wake-ups while a transfer is out: the other
// keyboards' steps run at their own times, and the silent one's result is taken when it is
// back, its settle delay counted from there.
TEST_F(DeadlineLoopTest, ATransferInFlightHoldsUpNoOtherKeyboard) {
    Trace silent, healthy[4];
    loop.Add(std::make_unique<InFlightJob>(silent, clock, 5s));
    for (Trace& trace : healthy) loop.Add(std::make_unique<FakeJob>(trace, kStart, 5));
    waiter.arrivals = {kStart + 5s};  // the worker's wake-up
    EXPECT_FALSE(loop.Run(NoMoreWork));
    ASSERT_EQ(silent.ends.size(), 1u);
    EXPECT_EQ(silent.ends[0], kStart + 5s);
    for (const Trace& trace : healthy) {
        ASSERT_EQ(trace.ends.size(), 5u);
        EXPECT_LT(trace.ends.back(), kStart + 1s) << "a healthy keyboard waited for the silent one";
    }
    EXPECT_EQ(clock.now, kStart + 5s + 100ms);
    ExpectNoSpinning();
}

TEST_F(DeadlineLoopTest, AnInterruptWaitsForTheTransferInFlightAndItsSettleDelay) {
    Trace silent, healthy;
    loop.Add(std::make_unique<InFlightJob>(silent, clock, 5s));
    loop.Add(std::make_unique<FakeJob>(healthy, kStart, 5));
    waiter.arrivals = {kStart + 5s};
    waiter.interruptAt = kStart + 50ms;
    EXPECT_TRUE(
        loop.Run([](DeadlineLoop&, LoopClockPoint) { return DeadlineLoop::Plan{.endAt = LoopClockPoint::max()}; }));
    ASSERT_TRUE(healthy.stopped && silent.stopped);
    EXPECT_EQ(*healthy.stopped, healthy.ends[0] + 100ms) << "the healthy one stops after its own settle delay";
    ASSERT_EQ(silent.ends.size(), 1u);
    EXPECT_EQ(silent.ends[0], kStart + 5s) << "its transfer ran to its end";
    EXPECT_EQ(*silent.stopped, kStart + 5s + 100ms);
}

TEST_F(DeadlineLoopTest, StepsRunInTheOrderOfTheirDeadlines) {
    std::map<std::string, Trace> traces;
    const struct {
        const char* name;
        Duration first;
        Duration settle;
    } jobs[] = {{"late", 50ms, 10ms}, {"early", 0ms, 100ms}, {"middle", 20ms, 45ms}};
    for (const auto& job : jobs)
        loop.Add(std::make_unique<FakeJob>(traces[job.name], kStart + job.first, 2, 1ms, job.settle));
    EXPECT_FALSE(loop.Run(NoMoreWork));
    std::vector<std::pair<LoopClockPoint, std::string>> order;
    for (const auto& [name, trace] : traces)
        for (const LoopClockPoint start : trace.starts) order.push_back({start, name});
    std::sort(order.begin(), order.end());
    std::vector<std::string> names;
    for (const auto& step : order) names.push_back(step.second);
    // early 0, middle 20, late 50, late 61, middle 66, early 101
    EXPECT_EQ(names, (std::vector<std::string>{"early", "middle", "late", "late", "middle", "early"}));
    EXPECT_EQ(traces["early"].starts[1], kStart + 101ms);
    ExpectNoSpinning();
}

TEST_F(DeadlineLoopTest, AnInterruptStartsNoNewStepButLetsEachFinishItsSettleDelay) {
    Trace first, second;
    loop.Add(std::make_unique<FakeJob>(first, kStart, 5));
    loop.Add(std::make_unique<FakeJob>(second, kStart + 30ms, 5));
    waiter.interruptAt = kStart + 50ms;
    EXPECT_TRUE(
        loop.Run([](DeadlineLoop&, LoopClockPoint) { return DeadlineLoop::Plan{.endAt = LoopClockPoint::max()}; }));
    EXPECT_EQ(first.starts.size(), 1u);
    EXPECT_EQ(second.starts.size(), 1u);
    ASSERT_TRUE(first.stopped && second.stopped);
    EXPECT_GE(*first.stopped - first.ends[0], 100ms);
    EXPECT_GE(*second.stopped - second.ends[0], 100ms);
    for (const auto& wait : waiter.waits)
        if (wait.from >= *waiter.interruptAt) {
            EXPECT_FALSE(wait.wakeOnInterrupt) << "a settle delay cut short";
        }
    ExpectNoSpinning();
}

TEST_F(DeadlineLoopTest, TheHostAddsWorkOnArrivalsAndEndsWhenIdleLongEnough) {
    // The second comes after the first is done, before the idle time has passed.
    waiter.arrivals = {kStart + 40ms, kStart + 300ms, kStart + 700ms};
    std::vector<Trace> traces(3);
    std::size_t arrived = 0;
    LoopClockPoint lastArrival = kStart;
    int calls = 0;
    EXPECT_FALSE(loop.Run([&](DeadlineLoop& l, LoopClockPoint now) {
        ++calls;
        while (arrived < waiter.arrivals.size() && waiter.arrivals[arrived] <= now) {
            l.Add(std::make_unique<FakeJob>(traces[arrived], now, 2));
            lastArrival = now;
            ++arrived;
        }
        return DeadlineLoop::Plan{.endAt = lastArrival + 300ms};  // stop when none came for 300 ms and none runs
    }));
    ASSERT_FALSE(traces[0].starts.empty() || traces[1].starts.empty());
    EXPECT_EQ(traces[0].starts.front(), kStart + 40ms);
    EXPECT_EQ(traces[1].starts.front(), kStart + 300ms) << "the first keyboard was done, the wait went on";
    EXPECT_TRUE(traces[2].starts.empty()) << "came after the idle time";
    EXPECT_EQ(clock.now, kStart + 600ms);
    EXPECT_GT(calls, 2);
    ExpectNoSpinning();
}

// A host whose own work (a search on a slow bus) outlasts the retry it plans: its wake time
// has passed when it returns, which must make the loop ask it again, never end the run.
TEST_F(DeadlineLoopTest, AHostSlowerThanItsRetryIntervalIsAskedAgainAndTheRunGoesOn) {
    waiter.interruptAt = kStart + 2s;
    std::vector<LoopClockPoint> asked;
    Trace late;
    EXPECT_TRUE(loop.Run([&](DeadlineLoop& l, LoopClockPoint now) {
        asked.push_back(now);
        clock.now += 80ms;  // the search
        DeadlineLoop::Plan plan{.endAt = LoopClockPoint::max()};
        // A refused open retried every 50 ms for 1 s, then one that opens.
        if (clock.now < kStart + 1s) plan.wakeAt = now + 50ms;
        if (clock.now >= kStart + 1s && late.starts.empty() && l.Running() == 0)
            l.Add(std::make_unique<FakeJob>(late, clock.now, 2));
        return plan;
    }));
    EXPECT_EQ(late.starts.size(), 2u) << "the run ended before the open succeeded";
    EXPECT_GE(clock.now, kStart + 2s) << "only the interrupt ends it";
    EXPECT_GE(asked.size(), 12u);
}

// Ending and waking are apart: a host that wants to be woken later but may end now ends the
// run as soon as the jobs are done, and one that may never end waits past every wake time.
TEST_F(DeadlineLoopTest, TheEndTimeAloneDecidesWhenAnIdleRunEnds) {
    const struct {
        const char* name;
        Duration wake, end;
        Duration endsAt;
    } cases[] = {{"ends_now_wakes_later", 500ms, 0ms, 0ms},
                 {"ends_later_wakes_earlier", 100ms, 700ms, 700ms},
                 {"wakes_after_end", 900ms, 300ms, 300ms}};
    for (const auto& c : cases) {
        clock.now = kStart;
        const LoopClockPoint wakeAt = kStart + c.wake, endAt = kStart + c.end;
        // Woken once; the retry done, it wants no more.
        EXPECT_FALSE(loop.Run([&](DeadlineLoop&, LoopClockPoint now) {
            return DeadlineLoop::Plan{now < wakeAt ? wakeAt : LoopClockPoint::max(), endAt};
        })) << c.name;
        EXPECT_EQ(clock.now, kStart + c.endsAt) << c.name;
    }
    ExpectNoSpinning();
}

}  // namespace
}  // namespace tessarin::cli
