/*
 * Carries a bench run from opening its record file and arrival monitor to its closing summary and
 * exit status. Watch hands the engine a Screen as front end; while the engine runs, its events
 * come back as calls on that Screen, which prints them and keeps a copy of the tally. Output takes
 * one of three forms: JSON objects, plain lines, or a terminal view with a status line. That
 * status line has no line break, so the next text written to the output has to clear it first.
 */
#include "app/cli/watch_verb.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "app/cli/cli_report.h"
#include "app/cli/config_names.h"
#include "config/config_codec.h"
#include "device/device_state.h"
#include "app/cli/loop_waiter.h"
#include "app/cli/tessarinctl.h"
#include "app/cli/watch_engine.h"
#include "text/quoted_text.h"
#include "device/arrivals.h"
#include "device/target_identity.h"
#include "log/record_file.h"

namespace tessarin::cli {
namespace {

constexpr const char* kProgram = "tessarinctl";

// Adding 1000 to the remainder keeps its leading zeros: 1050 ms gives "1050", cut to "050",
// trimmed to "05", so "1.05 seconds". The trimming loop stops because a remainder other than zero
// has a digit other than zero.
std::string Seconds(std::chrono::milliseconds span) {
    const long long ms = span.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string part = std::to_string(1000 + ms % 1000).substr(1);
        while (part.back() == '0') part.pop_back();
        text += "." + part;
    }
    return text + (ms == 1000 ? " second" : " seconds");
}

// The failed keyboards a summary names; a day's run keeps no more than this many names.
constexpr std::size_t kFailedNamed = 50;

// The output's side of a run: a line (or a JSON object) per keyboard as it finishes. On a
// terminal, a person reads it: a banner first, OK and FAIL in colour (unless NO_COLOR), lines
// within the screen's width, and a status line with the tally kept at the bottom.
class Screen final : public WatchEvents {
public:
    // The initialiser of colour_ reads person_, so person_ has to stay declared before it. An
    // empty NO_COLOR counts as unset.
    explicit Screen(const WatchRun& run)
        : run_(run),
          person_(run.terminal && !run.options.json),
          colour_(person_ && (std::getenv("NO_COLOR") == nullptr || *std::getenv("NO_COLOR") == '\0')),
          started_(std::chrono::steady_clock::now()) {}

    void Banner() {
        if (!person_) return;
        const std::uint8_t wanted = EncodeConfigByte(run_.options.model, run_.options.host);
        run_.out << "tessarinctl watch: " << ConfigText(wanted) << " for each keyboard attached or plugged in\n"
                 << "  looks for vendor " << Hex4Text(TargetVendorId) << " and product " << Hex4Text(TargetProductId);
        if (TargetVendorIsPlaceholder)
            run_.out << "\n  warning: " << Hex4Text(TargetVendorId)
                     << " is the placeholder vendor ID: no real keyboard carries it";
        run_.out << "\n  record: "
                 << (run_.options.recordFile ? EscapedText(*run_.options.recordFile) : "none (--record FILE keeps one)")
                 << "\n  Ctrl+C ends the run once each keyboard in progress has finished its transfer\n";
        Status();
    }

    // A keyboard whose open was refused passes here too, with Finished right after it, so the
    // count in progress comes back down.
    void Started(const SeenInterface&) override {
        ++inProgress_;
        Status();
    }

    void Finished(int number, const KeyboardOutcome& o, bool ok, std::chrono::system_clock::time_point at,
                  const WatchTally& tally) override {
        if (inProgress_ > 0) --inProgress_;
        // Taken over before Status is called below, so that the redrawn line already counts this
        // keyboard.
        tally_ = tally;
        if (!ok) {
            // With 53 failures, 50 names are kept and moreFailed_ ends at 3, which the closing
            // line is given as well.
            if (failed_.size() < kFailedNamed)
                failed_.push_back(o.location.serial.empty() ? o.path : o.location.serial);
            else
                ++moreFailed_;
        }
        if (run_.options.json)
            run_.out << WatchKeyboardJson(number, o, at);
        else if (person_)
            run_.out << kClearLine << WatchScreenLines(number, o, colour_) << (!ok ? "\a" : "");
        else
            run_.out << WatchLine(number, o);
        Status();
        run_.out.flush();
    }

    // On a terminal and into a pipe alike; a script's JSON Lines carry outcomes only.
    void NoAnswerYet(const SeenInterface& seen) override {
        if (run_.options.json) return;
        if (person_) run_.out << kClearLine;
        run_.out << NoAnswerYetLine(seen.path, seen.location);
        Status();
        run_.out.flush();
    }

    // Before the summary: the status line goes, the failed keyboards are named.
    void End() {
        if (person_) run_.out << kClearLine;
        if (!run_.options.json && !failed_.empty()) run_.out << WatchFailedLine(failed_, moreFailed_);
    }

    // The engine calls this only while it holds a record, and Watch opens one only when the option
    // is set, so recordFile has a value here.
    void RecordFailed(const std::string& why) override {
        run_.err << kProgram << ": the record could not be written to " << EscapedText(*run_.options.recordFile) << ": "
                 << why << "; no further keyboard is configured\n";
    }

    // At the start a run that cannot tell what is attached is a failure, not a wait.
    bool ListingFailed(const std::string& failure, bool atStart) override {
        // Flushed before the message goes to the other stream: both may be the same terminal, and
        // a late clear would wipe the message instead of the status line.
        if (person_) run_.out << kClearLine << std::flush;
        run_.err << kProgram << ": " << ListingFailedLine(failure, atStart) << "\n";
        Status();
        // True makes the engine keep the failure and take on no keyboard, so the run ends; a later
        // failure leaves it waiting for arrivals.
        return atStart;
    }

    // The reason is said once the run is over (tessarinctl.cpp).
    bool Shown() const override { return static_cast<bool>(run_.out); }

private:
    // Back to the first column, then the terminal sequence that erases to the end of the line, so
    // a shorter status leaves no remains of a longer one.
    static constexpr const char* kClearLine = "\r\x1b[K";

    static std::string Hex4Text(unsigned value) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%04X", value);
        return text;
    }

    // "12 done: 11 OK, 1 FAIL of 20  2 in progress  0:42": redrawn in place, no line break.
    void Status() {
        // Runs only when an event calls it, so the elapsed time stands still between events. 125
        // seconds show as "2:05".
        if (!person_) return;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
        // OK is everything that did not fail, so keyboards written and those left unchanged are
        // counted together.
        std::string line = std::to_string(tally_.configured) +
                           " done: " + std::to_string(tally_.configured - tally_.failed) + " OK, " +
                           std::to_string(tally_.failed) + " FAIL";
        if (run_.options.count) line += " of " + std::to_string(*run_.options.count);
        line += "  " + std::to_string(inProgress_) + " in progress  " + elapsed;
        run_.out << kClearLine << line;
        run_.out.flush();
    }

    // Held by reference: the WatchRun given to the constructor has to outlive the Screen.
    const WatchRun& run_;
    const bool person_;
    const bool colour_;
    const std::chrono::steady_clock::time_point started_;
    WatchTally tally_;
    int inProgress_ = 0;
    std::vector<std::string> failed_;
    std::size_t moreFailed_ = 0;
};

}  // namespace

// The exit status is decided from the worst end down: a record or listing failure, then failed
// keyboards, then a run that found none.
int Watch(const WatchRun& run) {
    std::optional<log::RecordFile> record;
    if (run.options.recordFile) {
        std::string why;
        // Opened before any keyboard is looked for, so a path that cannot be opened ends the run
        // with nothing configured.
        record = log::RecordFile::Open(*run.options.recordFile, why);
        if (!record) {
            run.err << kProgram << ": cannot open the record file " << EscapedText(*run.options.recordFile) << ": "
                    << why << "\n";
            return kUsage;
        }
    }
    std::string why;
    // Has to be open before the engine's first search, or a keyboard plugged in between the two
    // would be missed.
    const std::unique_ptr<ArrivalMonitor> monitor = OpenArrivalMonitor(why);
    if (!monitor) {
        run.err << kProgram << ": keyboards plugged in cannot be seen here: " << why << "\n";
        return kKeyboardFailed;
    }
    Screen screen(run);
    screen.Banner();
    // The engine keeps references to the monitor and the screen, so both are declared before it
    // and outlive it; the record moves into it.
    WatchEngine engine(run.options, run.newSession, *monitor, std::move(record), screen);
    ArrivalWaiter waiter(monitor.get());
    const WatchEnd end = engine.Run(waiter);
    const WatchTally& tally = end.tally;
    // Clears the status line, which the summary would otherwise be appended to.
    screen.End();

    if (run.options.json) {
        run.out << WatchSummaryJson(tally.configured, tally.written, tally.unchanged, tally.failed, end.interrupted,
                                    end.listingFailure);
    } else {
        run.out << tally.configured << " configured: " << tally.written << " written, " << tally.unchanged
                << " unchanged, " << tally.failed << " failed\n";
    }
    run.out.flush();
    if (end.recordFailed || !end.listingFailure.empty()) return kKeyboardFailed;
    // The engine counts a keyboard cut short by the interrupt as failed, so such a run ends here
    // too.
    if (tally.failed > 0) return kKeyboardFailed;
    // Nothing configured is an error only when the run ended by itself; one interrupted before any
    // keyboard came returns success.
    if (tally.configured == 0 && !end.interrupted) {
        run.err << kProgram << ": no keyboard with " << TargetIdentityText() << " arrived within "
                << Seconds(*run.options.timeout) << "\n";
        return kNoKeyboard;
    }
    return kSuccess;
}

}  // namespace tessarin::cli
