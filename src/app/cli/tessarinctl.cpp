// The verbs of tessarinctl: which keyboards to act on, what to do with each, what to print and
// which status to end with.
#include "app/cli/tessarinctl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/cli/cli_report.h"
#include "app/cli/config_names.h"
#include "app/cli/interrupt.h"
#include "app/cli/keyboard_run.h"
#include "app/cli/loop_waiter.h"
#include "app/cli/run_log.h"
#include "app/cli/verb_handlers.h"
#include "app/cli/watch_verb.h"
#include "text/quoted_text.h"
#include "device/target_identity.h"

namespace tessarin::cli {
namespace {

constexpr const char* kProgram = "tessarinctl";

using SessionMaker = DeviceSession::SessionMaker;

bool Matches(const DeviceChoice& choice, const SeenInterface& seen) {
    switch (choice.by) {
    case DeviceChoice::By::Serial:
        return seen.location.serial == choice.value;
    case DeviceChoice::By::Port:
        return seen.location.port == choice.value;
    case DeviceChoice::By::Path:
        break;
    }
    return seen.path == choice.value;
}

std::string NoMatchText(const DeviceChoice& choice) {
    const std::string value = EscapedText(choice.value);
    switch (choice.by) {
    case DeviceChoice::By::Serial:
        return "no keyboard with the serial number " + value +
               "; `tessarinctl list` shows the keyboards' serial numbers";
    case DeviceChoice::By::Port:
        return "no keyboard at the USB port " + value + "; `tessarinctl list` shows the keyboards' ports";
    case DeviceChoice::By::Path:
        break;
    }
    return "no keyboard at " + value + "; `tessarinctl list` shows the keyboards' paths";
}

std::string NoKeyboardMessage() {
    return std::string(kProgram) + ": no keyboard with " + TargetIdentityText() +
           "; `tessarinctl scan` lists what is attached\n";
}

int Scan(DeviceSession& session, const CliOptions& options, std::ostream& out, std::ostream& err) {
    const auto interfaces = session.Survey(DeviceSession::CapsOf::Every);
    const std::string& failure = session.ListingFailure();
    if (options.json) {
        out << InterfacesJson(interfaces, failure);
    } else {
        for (const SeenInterface& seen : interfaces) out << InterfaceLine(seen);
    }
    // An empty bus and one that could not be looked at are not the same answer.
    if (!failure.empty()) {
        err << kProgram << ": " << ListingFailedText(failure) << "\n";
        return kKeyboardFailed;
    }
    if (interfaces.empty()) err << kProgram << ": no HID interface is present\n";
    return kSuccess;
}

// The keyboards of a run, each one a job of one deadline loop so that their settle delays
// overlap. The search keeps each keyboard open in a session of its own for its transfers.
int Keyboards(DeviceSession& search, const SessionMaker& newSession, const CliOptions& options, std::ostream& out,
              std::ostream& err) {
    const std::vector<SeenInterface> keyboards = FindKeyboards(search, newSession);
    const std::string failure = search.ListingFailure();

    auto print = [&](const std::vector<KeyboardOutcome>& outcomes) {
        if (options.json) {
            out << KeyboardsJson(options.verb, outcomes, InterruptRequested() != 0, failure);
        } else {
            for (const KeyboardOutcome& o : outcomes) out << KeyboardLine(options.verb, o);
        }
    };
    // Not "no keyboard": whether one is attached is not known.
    if (!failure.empty()) {
        print({});
        err << kProgram << ": " << ListingFailedText(failure) << "\n";
        return kKeyboardFailed;
    }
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

    // A person sees each keyboard's line as soon as it is done; the list and a script's JSON
    // keep the search's order.
    const bool asTheyFinish = !options.json && options.verb != Verb::List;
    std::vector<KeyboardOutcome> outcomes(targets.size());
    SteadyLoopClock clock;
    ArrivalWaiter waiter(nullptr);
    DeadlineLoop loop(clock, waiter);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const SeenInterface& seen = targets[i];
        auto finished = [&, i](KeyboardOutcome o) {
            if (asTheyFinish) out << KeyboardLine(options.verb, o) << std::flush;
            outcomes[i] = std::move(o);
        };
        if (!seen.opened) {
            finished(NotAccessible(seen));
        } else if (InterruptRequested() != 0) {
            finished(NotStarted(options, seen));  // no keyboard is started after a signal
        } else {
            loop.Add(std::make_unique<KeyboardRun>(seen.session ? seen.session : newSession(), options, seen,
                                                   clock.Now(), finished));
        }
    }
    loop.Run([](DeadlineLoop&, LoopClockPoint) { return DeadlineLoop::Plan{}; });

    int status = kSuccess;
    for (const KeyboardOutcome& o : outcomes) status = std::max(status, o.status);
    if (options.json) {
        out << KeyboardsJson(options.verb, outcomes, InterruptRequested() != 0);
    } else if (!asTheyFinish) {
        for (const KeyboardOutcome& o : outcomes) out << KeyboardLine(options.verb, o);
    }
    return status;
}

// Whether `out` is the standard output and that is a terminal, which may ring its bell.
bool OnTerminal(const std::ostream& out) {
    if (out.rdbuf() != std::cout.rdbuf()) return false;
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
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
        std::ostream& err, std::optional<RunLog>& log, bool terminal) {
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
    // Each keyboard has a session of its own; their log blocks go into the one log as each
    // step ends.
    const SessionMaker newSession = [&] {
        auto session = std::make_shared<DeviceSession>(lookup);
        if (log) session->OnLogBlock([&log](const std::vector<std::string>& lines) { log->Append(lines); });
        return session;
    };
    if (const VerbHandler handler = HandlerOf(options.verb)) return handler({options, newSession, out, err, terminal});
    err << kProgram << ": no verb; see `tessarinctl --help`\n";  // the reader refuses this first
    return kUsage;
}

}  // namespace

int KeyboardsVerb(const VerbRun& run) {
    return Keyboards(*run.newSession(), run.newSession, run.options, run.out, run.err);
}

int ScanVerb(const VerbRun& run) { return Scan(*run.newSession(), run.options, run.out, run.err); }

int WatchVerb(const VerbRun& run) { return Watch({run.options, run.newSession, run.out, run.err, run.terminal}); }

int RunTessarinctl(const std::vector<std::string>& args, SystemLookup lookup, std::ostream& out, std::ostream& err) {
    const ParsedArguments parsed = ParseArguments(args);
    if (!parsed.error.empty()) {
        err << kProgram << ": " << parsed.error << "; see `tessarinctl --help`\n";
        return kUsage;
    }
    ClearInterrupt();
    // --help and --version only print: no signal of theirs needs a handler.
    const bool printsOnly = parsed.options.help || parsed.options.version;
    if (std::string why; !printsOnly && !InstallInterruptHandlers(why))
        err << kProgram << ": a signal will end the run at once, without its record: " << why << "\n";
    // What a script reads must have arrived: a full disk or a closed pipe is a failure too. The
    // messages still flush the output before they appear, now through the watch.
    KeptReason kept(out.rdbuf());
    std::ostream watched(&kept);
    std::ostream* const tied = err.tie(&watched);
    std::optional<RunLog> log;
    int status = Run(parsed.options, args, lookup, watched, err, log, OnTerminal(out));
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
