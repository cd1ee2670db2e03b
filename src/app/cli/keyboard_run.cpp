#include "app/cli/keyboard_run.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "app/cli/config_names.h"
#include "app/cli/interrupt.h"
#include "app/cli/tessarinctl.h"
#include "config/config_codec.h"

namespace tessarin::cli {
namespace {

constexpr const char* kRetry = "; replug the keyboard and retry";

std::string NotInTable(std::uint8_t config) {
    return "the keyboard answered " + ConfigHex(config) +
           ", which is no configuration of the table; store one with `tessarinctl write --model MODEL --host HOST`";
}

// How often a lock that another program holds is tried again; the other keyboards' steps
// run in between.
constexpr auto kLockRetry = std::chrono::milliseconds(20);

// A report too long to move still makes this the keyboard's configuration interface; the
// transfers then say why they are refused.
bool HasFeatureReport(const SeenInterface& seen) {
    return seen.caps && RefusalFor(seen.caps->FeatureReportByteLength) != LengthRefusal::NoRoomForReportId;
}

// watch configures each keyboard as write does.
bool Writes(Verb verb) { return verb == Verb::Write || verb == Verb::Watch; }

KeyboardOutcome Named(const SeenInterface& seen) {
    KeyboardOutcome o;
    o.path = seen.path;
    o.ids = seen.ids;
    o.location = seen.location;
    return o;
}

}  // namespace

KeyboardOutcome NotAccessible(const SeenInterface& seen) {
    KeyboardOutcome o = Named(seen);
    o.error = "cannot be opened: " + seen.error;
    if (const std::string remedy = OpenRemedy(seen.path); !remedy.empty()) o.error += "; " + remedy;
    o.status = kNotAccessible;
    return o;
}

// A keyboard may show several interfaces with its IDs (one per top-level collection: the keys,
// and the configuration report). Those without a feature report are not the one to configure,
// and the collections of one device are one keyboard, opened or not.
std::vector<SeenInterface> FindKeyboards(DeviceSession& session, const DeviceSession::SessionMaker& keepIn) {
    std::vector<SeenInterface> devices;  // each device's first interface with a feature report, else its first
    std::map<std::string, std::size_t> deviceAt;
    for (SeenInterface& seen : session.Survey(DeviceSession::CapsOf::Keyboard, keepIn)) {
        if (!seen.keyboard) continue;
        const auto [at, first] = deviceAt.emplace(seen.device.empty() ? seen.path : seen.device, devices.size());
        if (first)
            devices.push_back(std::move(seen));
        else if (!HasFeatureReport(devices[at->second]) && HasFeatureReport(seen))
            devices[at->second] = std::move(seen);
    }
    std::vector<SeenInterface> keyboards;
    // One that did not open and whose capabilities are unknown may be the one.
    for (const SeenInterface& seen : devices)
        if (HasFeatureReport(seen) || (!seen.opened && !seen.caps)) keyboards.push_back(seen);
    return keyboards.empty() ? devices : keyboards;
}

std::string ReachedText(Verb verb, const Reached& reached) {
    if (reached.writeSent) return "write sent, not verified";
    if (!reached.anyTransfer) return "nothing sent";
    return Writes(verb) ? "read only, nothing written" : "read not finished, nothing written";
}

void MarkInterrupted(KeyboardOutcome& o, Verb verb, const Reached& reached) {
    o.interrupted = true;
    o.reached = ReachedText(verb, reached);
    // A keyboard cut short did not do what was asked: a script that reads only `error` or
    // `status` must not take it for done.
    o.error = "interrupted: " + o.reached;
    // A stop asked for by another thread (a window's Stop button) is no signal: a failure.
    const int signal = InterruptRequested();
    o.status = signal != 0 ? InterruptExitStatus(signal) : kKeyboardFailed;
}

KeyboardOutcome NotStarted(const CliOptions& options, const SeenInterface& seen) {
    KeyboardOutcome o = Named(seen);
    MarkInterrupted(o, options.verb, {});
    return o;
}

KeyboardRun::KeyboardRun(std::shared_ptr<DeviceSession> session, const CliOptions& options, const SeenInterface& seen,
                         LoopClockPoint start, Finished finished)
    : session_(std::move(session)),
      options_(options),
      path_(seen.path),
      finished_(std::move(finished)),
      deadline_(start),
      o_(Named(seen)) {
    if (Writes(options.verb)) wanted_ = EncodeConfigByte(options.model, options.host);
}

KeyboardRun::~KeyboardRun() {
    if (worker_.joinable()) worker_.join();
}

std::optional<LoopClockPoint> KeyboardRun::NextDeadline() const {
    if (stage_ == Stage::Done) return std::nullopt;
    if (stage_ != Stage::InFlight) return deadline_;
    // Back: due at once. Else only the notice of its silence is due, once.
    if (back_.load(std::memory_order_acquire)) return began_;
    return noticed_ ? LoopClockPoint::max() : began_ + kNoAnswerNotice;
}

void KeyboardRun::Step(LoopClock& clock) {
    switch (stage_) {
    case Stage::Open:
        return Open(clock);
    case Stage::Lock:
        return TakeLock(clock);
    case Stage::ReadRequest:
        Enter(read_ == Read::First ? KeyboardPhase::Reading : KeyboardPhase::Checking);
        BuildReadRequest(session_->Report());
        return Begin(clock, Stage::ReadRequest);
    case Stage::ReadAnswer:
        return Begin(clock, Stage::ReadAnswer);
    case Stage::WriteRequest:
        Enter(KeyboardPhase::Writing);
        BuildWriteRequest(session_->Report(), wanted_);
        return Begin(clock, Stage::WriteRequest);
    case Stage::InFlight:
        if (back_.load(std::memory_order_acquire)) return Collect(clock);
        if (!noticed_) {
            noticed_ = true;
            if (waiting_) waiting_();
        }
        return;
    case Stage::Ending:
        return Finish();
    case Stage::Done:
        return;
    }
}

void KeyboardRun::Enter(KeyboardPhase phase) {
    if (shown_ == phase) return;
    shown_ = phase;
    if (phase_) phase_(phase);
}

void KeyboardRun::Stop(LoopClock& /*clock*/) {
    // A keyboard whose last transfer is made ends as it would have; any other says how far
    // it got.
    if (stage_ != Stage::Ending) MarkInterrupted(o_, options_.verb, reached_);
    Finish();
}

void KeyboardRun::Open(LoopClock& clock) {
    auto failed = [&](std::string error) {
        o_.error = std::move(error);
        o_.status = kKeyboardFailed;
        Finish();
    };
    if (!session_->HoldsKeyboard() && !session_->OpenKeyboard(path_))
        return failed("no longer opens; it may have been unplugged: run `tessarinctl list` and retry");
    o_.featureLength = session_->Caps().FeatureReportByteLength;
    if (const auto refusal = TransferRefusal(session_->Caps())) return failed(*refusal);
    lockUntil_ = clock.Now() + options_.waitLock;
    TakeLock(clock);
}

void KeyboardRun::TakeLock(LoopClock& clock) {
    LockFailure why;
    lock_ = session_->Lock(path_, std::chrono::milliseconds(0), why, nullptr);
    if (lock_) {
        stage_ = Stage::ReadRequest;
        deadline_ = clock.Now();
        return;
    }
    const LoopClockPoint now = clock.Now();
    if (why.inUse && now < lockUntil_) {
        stage_ = Stage::Lock;
        deadline_ = std::min(now + kLockRetry, lockUntil_);
        return;
    }
    o_.error = LockFailureText(why);
    o_.status = kKeyboardFailed;
    Finish();
}

void KeyboardRun::Begin(LoopClock& clock, Stage made) {
    made_ = made;
    stage_ = Stage::InFlight;
    began_ = clock.Now();
    noticed_ = false;
    back_.store(false);
    const bool send = made != Stage::ReadAnswer;
    auto transfer = [this, send] {
        result_ = send ? session_->SendKeepingBlock() : session_->ReceiveKeepingBlock();
        back_.store(true, std::memory_order_release);
        if (waiter_ != nullptr) waiter_->Wake();
    };
    try {
        // The worker starts with the signals held back, as the shield holds them: a signal
        // comes to the loop's thread and never cuts its feature ioctl short.
        const TransferShield shield;
        worker_ = std::thread(transfer);
    } catch (const std::system_error&) {
        // No thread to be had: this keyboard's transfer is made here, as one thread makes all.
        const TransferShield shield;
        transfer();
    }
}

void KeyboardRun::Collect(LoopClock& clock) {
    if (worker_.joinable()) worker_.join();
    session_->DeliverBlock();
    const TransferResult result = std::move(result_);
    // Also after a failed transfer: whatever reached the keyboard has its time to settle
    // before the next request, which may come from the next run of this program. Counted
    // from the transfer's return, so that its log lines take none of the keyboard's time.
    const LoopClockPoint returned = result.ReturnedAt.value_or(clock.Now());
    took_ = returned - began_;
    // A loop held up past the notice's time still says it, before the outcome: every transfer
    // that waited that long is said to have waited.
    if (!noticed_ && took_ >= kNoAnswerNotice) {
        noticed_ = true;
        if (waiting_) waiting_();
    }
    deadline_ = returned + std::chrono::milliseconds(kSettleDelayMilliseconds);
    reached_.anyTransfer = reached_.anyTransfer || result.Done || result.MayHaveArrived;
    switch (made_) {
    case Stage::ReadRequest:
        return ReadRequestSent(result);
    case Stage::ReadAnswer:
        return ReadAnswered(result);
    default:
        return WriteRequestSent(result);
    }
}

std::string KeyboardRun::Unanswered(const TransferResult& transfer) const {
    // The kernel (hidraw, usbhid) gives up on a request after 5 s; a failure that came that
    // late is the keyboard's silence, whatever error the driver turns it into.
    constexpr auto kGivenUpAfter = std::chrono::milliseconds(4500);
    return !transfer.Done && took_ >= kGivenUpAfter ? "the keyboard did not answer within 5 s: " : "";
}

void KeyboardRun::ReadRequestSent(const TransferResult& sent) {
    if (!sent.Done)
        return ReadFailed(Unanswered(sent) +
                          (sent.MayHaveArrived ? "the read request may have reached the keyboard, but its send failed: "
                                               : "the read request could not be sent: ") +
                          session_->FailureText(sent) + kRetry);
    stage_ = Stage::ReadAnswer;
}

void KeyboardRun::ReadAnswered(const TransferResult& received) {
    if (!received.Done)
        return ReadFailed(Unanswered(received) +
                          "the answer to the read request did not come: " + session_->FailureText(received) + kRetry);
    if (const auto unexpected = UnexpectedAnswer(received))
        return ReadFailed("the keyboard gave " + *unexpected + " to the read request" + kRetry);
    Answered(session_->Report()[kAnswerConfigIndex]);
}

void KeyboardRun::Answered(std::uint8_t config) {
    stage_ = Stage::Ending;
    o_.config = config;
    switch (read_) {
    case Read::First:
        if (!Writes(options_.verb)) {
            if (!DecodeConfigByte(config)) Fail(NotInTable(config));
            return;
        }
        if (config == wanted_ && !options_.force) return;
        o_.previous = config;
        stage_ = Stage::WriteRequest;
        return;
    case Read::Check:
        if (config == wanted_) {
            o_.verified = true;
            return;
        }
        // Once may be a keyboard still busy saving; read it again after its settle delay.
        checked_ = config;
        read_ = Read::Again;
        stage_ = Stage::ReadRequest;
        return;
    case Read::Again: {
        const std::string mismatch = "verify mismatch: wrote " + ConfigText(wanted_) + ", the keyboard ";
        if (config == wanted_)
            o_.verified = true;
        else if (config == checked_)
            Fail(mismatch + "holds " + ConfigText(config) + "; retry, and replace the keyboard if it keeps happening");
        else
            Fail(mismatch + "held " + ConfigText(checked_) + ", then " + ConfigText(config) + "; retry");
        return;
    }
    }
}

void KeyboardRun::ReadFailed(const std::string& error) {
    switch (read_) {
    case Read::First:
        return Fail(error);
    case Read::Check:
        o_.config.reset();
        return Fail("written, but the check failed: " + error);
    case Read::Again:
        o_.config = checked_;
        return Fail("verify mismatch: wrote " + ConfigText(wanted_) + ", the keyboard holds " + ConfigText(checked_) +
                    ", and reading it again failed: " + error);
    }
}

void KeyboardRun::WriteRequestSent(const TransferResult& sent) {
    reached_.writeSent = sent.Done || sent.MayHaveArrived;
    if (sent.Done) {
        o_.written = true;
        o_.config = wanted_;
        read_ = Read::Check;
        stage_ = options_.noVerify ? Stage::Ending : Stage::ReadRequest;
    } else if (sent.MayHaveArrived) {
        // What the keyboard holds is not known now; a script must take neither the old value
        // nor "unchanged".
        o_.config.reset();
        o_.mayHaveWritten = true;
        Fail(Unanswered(sent) + "the write may have reached the keyboard; run `tessarinctl read` (the send failed: " +
             session_->FailureText(sent) + ")");
    } else {
        Fail(Unanswered(sent) + "the write request could not be sent: " + session_->FailureText(sent) + kRetry);
    }
}

void KeyboardRun::Fail(std::string error) {
    o_.error = std::move(error);
    o_.status = kKeyboardFailed;
    o_.reached = ReachedText(options_.verb, reached_);
    stage_ = Stage::Ending;
}

void KeyboardRun::Finish() {
    // The lock is released before the handle it was taken on closes.
    lock_.reset();
    session_->CloseKeyboard();
    stage_ = Stage::Done;
    if (finished_) finished_(std::move(o_));
}

}  // namespace tessarin::cli
