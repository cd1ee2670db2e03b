// The verbs of tessarinctl: which keyboards to act on, what to do with each, what to print and
// which status to end with.
#include "app/cli/tessarinctl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <streambuf>

#include "app/cli/cli_report.h"
#include "app/cli/config_names.h"
#include "app/cli/interrupt.h"
#include "app/cli/keyboard_transfers.h"
#include "app/cli/run_log.h"
#include "app/command_line/quoted_text.h"
#include "device/target_identity.h"

namespace tessarin::cli {
namespace {

constexpr const char* kProgram = "tessarinctl";

KeyboardOutcome NotAccessible(const SeenInterface& seen) {
    KeyboardOutcome o;
    o.path = seen.path;
    o.ids = seen.ids;
    o.location = seen.location;
    o.error = "cannot be opened: " + seen.error;
    if (const std::string remedy = OpenRemedy(); !remedy.empty()) o.error += "; " + remedy;
    o.status = kNotAccessible;
    return o;
}

std::string NotInTable(std::uint8_t config) {
    return "the keyboard answered " + ConfigHex(config) +
           ", which is no configuration of the table; store one with `tessarinctl write --model MODEL --host HOST`";
}

std::string ReachedText(Verb verb, const Reached& reached) {
    if (reached.writeSent) return "write sent, not verified";
    if (!reached.anyTransfer) return "nothing sent";
    return verb == Verb::Write ? "read only, nothing written" : "read not finished, nothing written";
}

// The read-first, the write and its verify, on a keyboard that is open and locked.
void Exchange(DeviceSession& session, const CliOptions& options, KeyboardOutcome& o) {
    Reached reached;
    auto fail = [&](std::string error) {
        o.error = std::move(error);
        o.status = kKeyboardFailed;
    };
    auto interrupted = [&] {
        o.interrupted = true;
        o.reached = ReachedText(options.verb, reached);
    };

    const ReadStep first = ReadStoredConfig(session, reached);
    if (first.end == StepEnd::Interrupted) return interrupted();
    if (first.end == StepEnd::Failed) return fail(first.error);
    o.config = first.config;
    if (options.verb != Verb::Write) {
        if (!DecodeConfigByte(first.config)) fail(NotInTable(first.config));
        return;
    }

    const std::uint8_t wanted = EncodeConfigByte(options.model, options.host);
    if (first.config == wanted && !options.force) return;
    o.previous = first.config;
    const WriteStep write = SendConfig(session, wanted, reached);
    if (write.end == StepEnd::Interrupted) return interrupted();
    if (write.end == StepEnd::Failed) {
        // What the keyboard holds is not known now; a script must not take the old value.
        if (write.mayHaveArrived) o.config.reset();
        return fail(write.error);
    }
    o.written = true;
    o.config = wanted;
    if (options.noVerify) return;
    const ReadStep check = ReadStoredConfig(session, reached);
    if (check.end == StepEnd::Interrupted) return interrupted();
    if (check.end == StepEnd::Failed) {
        o.config.reset();
        return fail("written, but the check failed: " + check.error);
    }
    o.config = check.config;
    if (check.config == wanted) {
        o.verified = true;
        return;
    }
    // Once may be a keyboard still busy saving; read it again after its settle delay.
    const ReadStep again = ReadStoredConfig(session, reached);
    if (again.end == StepEnd::Interrupted) return interrupted();
    const std::string mismatch = "verify mismatch: wrote " + ConfigText(wanted) + ", the keyboard ";
    if (again.end == StepEnd::Failed)
        return fail(mismatch + "holds " + ConfigText(check.config) + ", and reading it again failed: " + again.error);
    o.config = again.config;
    if (again.config == wanted) {
        o.verified = true;
    } else if (again.config == check.config) {
        fail(mismatch + "holds " + ConfigText(again.config) + "; retry, and replace the keyboard if it keeps happening");
    } else {
        fail(mismatch + "held " + ConfigText(check.config) + ", then " + ConfigText(again.config) + "; retry");
    }
}

bool StopWaiting() { return InterruptRequested() != 0; }

// Opens the keyboard, takes its lock, reads (list, read) or writes (write) it, and closes it
// again.
KeyboardOutcome Act(DeviceSession& session, const CliOptions& options, const SeenInterface& seen) {
    if (!seen.opened) return NotAccessible(seen);
    KeyboardOutcome o;
    o.path = seen.path;
    o.ids = seen.ids;
    o.location = seen.location;
    if (!session.OpenKeyboard(seen.path)) {
        o.error = "no longer opens; it may have been unplugged: run `tessarinctl list` and retry";
        o.status = kKeyboardFailed;
    } else {
        o.featureLength = session.Caps().FeatureReportByteLength;
        LockFailure why;
        if (const auto refusal = TransferRefusal(session.Caps())) {
            o.error = *refusal;
            o.status = kKeyboardFailed;
        } else if (const std::optional<KeyboardLock> lock = session.Lock(seen.path, options.waitLock, why, StopWaiting)) {
            Exchange(session, options, o);
        } else if (why.stopped) {
            o.interrupted = true;
            o.reached = ReachedText(options.verb, {});
        } else {
            o.error = LockFailureText(why);
            o.status = kKeyboardFailed;
        }
    }
    // The lock is gone by now: it is released before the handle it was taken on closes.
    session.CloseKeyboard();
    return o;
}

bool Matches(const DeviceChoice& choice, const SeenInterface& seen) {
    switch (choice.by) {
        case DeviceChoice::By::Serial: return seen.location.serial == choice.value;
        case DeviceChoice::By::Port: return seen.location.port == choice.value;
        case DeviceChoice::By::Path: break;
    }
    return seen.path == choice.value;
}

std::string NoMatchText(const DeviceChoice& choice) {
    const std::string value = EscapedText(choice.value);
    switch (choice.by) {
        case DeviceChoice::By::Serial:
            return "no keyboard with the serial number " + value + "; `tessarinctl list` shows the keyboards' serial numbers";
        case DeviceChoice::By::Port:
            return "no keyboard at the USB port " + value + "; `tessarinctl list` shows the keyboards' ports";
        case DeviceChoice::By::Path: break;
    }
    return "no keyboard at " + value + "; `tessarinctl list` shows the keyboards' paths";
}

std::string NoKeyboardMessage() {
    return std::string(kProgram) + ": no keyboard with " + TargetIdentityText() +
           "; `tessarinctl scan` lists what is attached\n";
}

int Scan(DeviceSession& session, const CliOptions& options, std::ostream& out, std::ostream& err) {
    const auto interfaces = session.Survey(DeviceSession::CapsOf::Every);
    if (options.json) {
        out << InterfacesJson(interfaces);
    } else {
        for (const SeenInterface& seen : interfaces) out << InterfaceLine(seen);
    }
    if (interfaces.empty()) err << kProgram << ": no HID interface is present\n";
    return kSuccess;
}

// A report too long to move still makes this the keyboard's configuration interface; the
// transfers then say why they are refused.
bool HasFeatureReport(const SeenInterface& seen) {
    return seen.caps && RefusalFor(seen.caps->FeatureReportByteLength) != LengthRefusal::NoRoomForReportId;
}

// A keyboard may show several interfaces with its IDs (one per top-level collection: the keys,
// and the configuration report). Those without a feature report are not the one to configure,
// unless no interface of the IDs has one: then they are listed, and say so. One that cannot be
// opened may be the right one and counts.
std::vector<SeenInterface> FindKeyboards(DeviceSession& session) {
    std::vector<SeenInterface> withIds;
    for (SeenInterface& seen : session.Survey(DeviceSession::CapsOf::Keyboard))
        if (seen.keyboard) withIds.push_back(std::move(seen));
    std::vector<SeenInterface> keyboards;
    for (const SeenInterface& seen : withIds)
        if (!seen.opened || HasFeatureReport(seen)) keyboards.push_back(seen);
    return keyboards.empty() ? withIds : keyboards;
}

int Keyboards(DeviceSession& session, const CliOptions& options, std::ostream& out, std::ostream& err) {
    const std::vector<SeenInterface> keyboards = FindKeyboards(session);

    auto print = [&](const std::vector<KeyboardOutcome>& outcomes) {
        if (options.json) {
            out << KeyboardsJson(options.verb, outcomes, InterruptRequested() != 0);
        } else {
            for (const KeyboardOutcome& o : outcomes) out << KeyboardLine(options.verb, o);
        }
    };
    if (keyboards.empty()) {
        print({});
        err << NoKeyboardMessage();
        return kNoKeyboard;
    }

    const std::optional<DeviceChoice> choice = options.device ? std::optional(ChoiceOf(*options.device)) : std::nullopt;
    std::vector<SeenInterface> targets;
    if (choice) {
        for (const SeenInterface& seen : keyboards)
            if (Matches(*choice, seen)) targets.push_back(seen);
        if (targets.empty()) {
            print({});
            err << kProgram << ": " << NoMatchText(*choice) << "\n";
            return kNoKeyboard;
        }
        if (choice->by == DeviceChoice::By::Path) targets.resize(1);
    } else {
        targets = keyboards;
    }
    if (targets.size() > 1 && options.verb != Verb::List && !options.all) {
        std::vector<KeyboardOutcome> several;
        for (const SeenInterface& seen : targets) {
            KeyboardOutcome o;
            o.path = seen.path;
            o.ids = seen.ids;
            o.location = seen.location;
            o.error = "one of " + std::to_string(targets.size()) + " keyboards; nothing done";
            o.status = kSeveralKeyboards;
            several.push_back(std::move(o));
        }
        if (options.json) print(several);
        if (choice)
            err << kProgram << ": " << targets.size() << " keyboards match --device " << EscapedText(*options.device)
                << "; name one by its path, or act on each with --all:\n";
        else
            err << kProgram << ": " << targets.size()
                << " keyboards are attached; name one with --device PATH, or act on each with --all:\n";
        for (const SeenInterface& seen : targets) err << "  " << EscapedText(seen.path) << "\n";
        return kSeveralKeyboards;
    }

    std::vector<KeyboardOutcome> outcomes;
    int status = kSuccess;
    for (const SeenInterface& seen : targets) {
        if (InterruptRequested() != 0) {
            // No new keyboard is started after a signal.
            KeyboardOutcome o;
            o.path = seen.path;
            o.ids = seen.ids;
            o.interrupted = true;
            o.reached = ReachedText(options.verb, {});
            outcomes.push_back(std::move(o));
            continue;
        }
        outcomes.push_back(Act(session, options, seen));
        status = std::max(status, outcomes.back().status);
    }
    print(outcomes);
    return status;
}

// The system's words for why a write failed.
std::string WriteError(int error) { return error != 0 ? std::strerror(error) : "the write failed"; }

// Passes the output on unchanged and keeps the system's reason for the first write that failed,
// which later successful calls would overwrite.
class KeptReason final : public std::streambuf {
public:
    explicit KeptReason(std::streambuf* target) : target_(target) {}
    const std::optional<int>& Failure() const { return failure_; }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        errno = 0;
        if (traits_type::eq_int_type(target_->sputc(traits_type::to_char_type(ch)), traits_type::eof()))
            return Failed();
        return ch;
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        errno = 0;
        const std::streamsize written = target_->sputn(text, size);
        if (written != size) Failed();
        return written;
    }
    int sync() override {
        errno = 0;
        return target_->pubsync() == -1 ? (Failed(), -1) : 0;
    }

private:
    int_type Failed() {
        if (!failure_) failure_ = errno;
        return traits_type::eof();
    }
    std::streambuf* target_;
    std::optional<int> failure_;
};

int Run(const CliOptions& options, const std::vector<std::string>& args, SystemLookup lookup, std::ostream& out,
        std::ostream& err, std::optional<RunLog>& log) {
    if (options.help) {
        out << HelpText(options.verb);
        return kSuccess;
    }
    if (options.version) {
        out << (options.json ? VersionJson(kProgram) : VersionText(kProgram));
        return kSuccess;
    }
    // Refused before any keyboard is touched: a run whose record cannot be kept is not made.
    if (options.logFile) {
        std::string why;
        log = RunLog::Start(*options.logFile, kProgram, args, why);
        if (!log) {
            err << kProgram << ": cannot open the log file " << EscapedText(*options.logFile) << ": " << why << "\n";
            return kUsage;
        }
    }
    DeviceSession session(lookup);
    if (log) session.OnLogBlock([&log](const std::vector<std::string>& lines) { log->Append(lines); });
    return options.verb == Verb::Scan ? Scan(session, options, out, err) : Keyboards(session, options, out, err);
}

}  // namespace

int RunTessarinctl(const std::vector<std::string>& args, SystemLookup lookup, std::ostream& out, std::ostream& err) {
    const ParsedArguments parsed = ParseArguments(args);
    if (!parsed.error.empty()) {
        err << kProgram << ": " << parsed.error << "; see `tessarinctl --help`\n";
        return kUsage;
    }
    ClearInterrupt();
    if (std::string why; !InstallInterruptHandlers(why))
        err << kProgram << ": a signal will end the run at once, without its record: " << why << "\n";
    // What a script reads must have arrived: a full disk or a closed pipe is a failure too. The
    // messages still flush the output before they appear, now through the watch.
    KeptReason kept(out.rdbuf());
    std::ostream watched(&kept);
    std::ostream* const tied = err.tie(&watched);
    std::optional<RunLog> log;
    int status = Run(parsed.options, args, lookup, watched, err, log);
    watched.flush();
    err.tie(tied);
    if (kept.Failure() || !watched) {
        err << kProgram << ": the output could not be written: " << WriteError(kept.Failure().value_or(0)) << "\n";
        status = std::max(status, static_cast<int>(kKeyboardFailed));
    }
    if (const int signal = InterruptRequested(); signal != 0) status = InterruptExitStatus(signal);
    if (log) {
        log->Finish(status);
        if (log->Failure()) {
            err << kProgram << ": the log could not be written to " << EscapedText(*parsed.options.logFile) << ": "
                << *log->Failure() << "\n";
            if (status < kKeyboardFailed) status = kKeyboardFailed;
        }
    }
    return status;
}

}  // namespace tessarin::cli
