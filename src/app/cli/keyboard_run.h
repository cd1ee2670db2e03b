// One keyboard's read-first, write and read-back as a job of the deadline loop: each step is
// one transfer, made on a worker thread of its own so that a keyboard that does not answer
// holds up no other, and the settle delay after it is the wait until the job's next deadline,
// so that the keyboards one loop serves overlap their delays. `read`, `write` (one keyboard or
// --all) and `watch` all go through it: the rules of a keyboard's run are here once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/cli/cli_arguments.h"
#include "app/cli/cli_report.h"
#include "app/cli/deadline_loop.h"
#include "app/cli/device_session.h"
#include "app/cli/keyboard_transfers.h"
#include "device/keyboard_lock.h"

namespace tessarin::cli {

// A keyboard the search found but could not open, with the remedy where the platform has one.
KeyboardOutcome NotAccessible(const SeenInterface& seen);

// The interfaces a run acts on: those with the keyboard's IDs and a feature report, or all
// with its IDs when none has one (they then say so); one that cannot be opened counts.
// With `keepIn`, each stays open in a session of its own (SeenInterface::session).
std::vector<SeenInterface> FindKeyboards(DeviceSession& session, const DeviceSession::SessionMaker& keepIn = nullptr);

// What reached a keyboard when a signal ended its run.
std::string ReachedText(Verb verb, const Reached& reached);

// Marks a keyboard that a signal ended before it was done: `reached` says how far it got, its
// `error` says it was interrupted, its status is the signal's (128 + N; 1 for a stop that
// another thread asked for).
void MarkInterrupted(KeyboardOutcome& outcome, Verb verb, const Reached& reached);

// The outcome of a keyboard that a signal kept from being started.
KeyboardOutcome NotStarted(const CliOptions& options, const SeenInterface& seen);

// The step a keyboard's run makes, for a front end that shows each keyboard's progress.
enum class KeyboardPhase { Reading, Writing, Checking };

class KeyboardRun final : public LoopJob {
public:
    using Finished = std::function<void(KeyboardOutcome)>;
    // `seen` opened in the search; `session` is this keyboard's own, used by nothing else
    // while the job runs, with the keyboard open already when the search kept it there. `finished` gets the outcome once the keyboard is closed again.
    KeyboardRun(std::shared_ptr<DeviceSession> session, const CliOptions& options, const SeenInterface& seen,
                LoopClockPoint start, Finished finished);

    ~KeyboardRun() override;
    KeyboardRun(const KeyboardRun&) = delete;
    KeyboardRun& operator=(const KeyboardRun&) = delete;

    // Called as the run enters each phase, before its first transfer.
    void OnPhase(std::function<void(KeyboardPhase)> phase) { phase_ = std::move(phase); }
    // Called once for a transfer still without an answer kNoAnswerNotice after it began.
    void OnNoAnswerYet(std::function<void()> waiting) { waiting_ = std::move(waiting); }
    static constexpr auto kNoAnswerNotice = std::chrono::seconds(1);

    std::optional<LoopClockPoint> NextDeadline() const override;
    void Step(LoopClock& clock) override;
    void Stop(LoopClock& clock) override;
    bool InFlight() const override { return stage_ == Stage::InFlight; }
    void Attach(LoopWaiter& waiter) override { waiter_ = &waiter; }

private:
    enum class Stage { Open, Lock, ReadRequest, ReadAnswer, WriteRequest, InFlight, Ending, Done };
    // Which read a read request and its answer make.
    enum class Read { First, Check, Again };

    void Open(LoopClock& clock);
    void TakeLock(LoopClock& clock);
    // Starts the transfer of `made` (ReadRequest, ReadAnswer or WriteRequest) on a worker.
    void Begin(LoopClock& clock, Stage made);
    // On the loop's thread, once the worker is back: its log block, its settle delay, and
    // what the transfer means for the run.
    void Collect(LoopClock& clock);
    // "the keyboard did not answer within 5 s: " when the failed transfer waited out the
    // platform's timeout; empty otherwise.
    std::string Unanswered(const TransferResult& transfer) const;
    void ReadRequestSent(const TransferResult& sent);
    void ReadAnswered(const TransferResult& received);
    void WriteRequestSent(const TransferResult& sent);
    void Answered(std::uint8_t config);
    void ReadFailed(const std::string& error);
    // The job ends after the settle delay of the transfer it made last.
    void Fail(std::string error);
    void Finish();
    void Enter(KeyboardPhase phase);

    std::shared_ptr<DeviceSession> session_;
    const CliOptions& options_;
    std::string path_;
    Finished finished_;
    std::function<void(KeyboardPhase)> phase_;
    std::optional<KeyboardPhase> shown_;
    Stage stage_ = Stage::Open;
    Read read_ = Read::First;
    LoopClockPoint deadline_;
    std::optional<KeyboardLock> lock_;
    LoopClockPoint lockUntil_;  // how long another program's hold is waited for
    Reached reached_;
    std::uint8_t wanted_ = 0;
    std::uint8_t checked_ = 0;  // what the first read-back gave
    KeyboardOutcome o_;
    // How long the last transfer took, for a failure that is the keyboard's silence.
    std::chrono::steady_clock::duration took_{};

    // The transfer in flight: which one, since when, its worker and what it brought back.
    LoopWaiter* waiter_ = nullptr;
    std::function<void()> waiting_;
    Stage made_ = Stage::Done;
    LoopClockPoint began_;
    bool noticed_ = false;
    std::thread worker_;
    std::atomic<bool> back_{false};
    TransferResult result_;
};

}  // namespace tessarin::cli
