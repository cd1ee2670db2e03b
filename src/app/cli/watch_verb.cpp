#include "app/cli/watch_verb.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <set>

#include "app/cli/cli_report.h"
#include "app/cli/keyboard_run.h"
#include "app/cli/loop_waiter.h"
#include "app/cli/tessarinctl.h"
#include "app/command_line/quoted_text.h"
#include "device/arrivals.h"
#include "device/target_identity.h"
#include "log/record_file.h"

namespace tessarin::cli {
namespace {

constexpr const char* kProgram = "tessarinctl";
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

struct Tally {
    int configured = 0;
    int written = 0;
    int unchanged = 0;
    int failed = 0;
};

class Bench {
public:
    Bench(const WatchRun& run, ArrivalMonitor& monitor, std::optional<log::RecordFile> record)
        : run_(run), monitor_(monitor), record_(std::move(record)), search_(run.newSession()) {}

    int Run() {
        SteadyLoopClock clock;
        ArrivalWaiter waiter(&monitor_);
        DeadlineLoop loop(clock, waiter);
        lastArrival_ = clock.Now();
        // Those attached now; the monitor, opened before, reports whatever comes after.
        Search(loop, clock.Now(), {});
        const bool interrupted = loop.Run([&](DeadlineLoop& l, LoopClockPoint now) { return Host(l, now); });

        if (run_.options.json) {
            run_.out << WatchSummaryJson(tally_.configured, tally_.written, tally_.unchanged, tally_.failed,
                                         interrupted);
        } else {
            run_.out << tally_.configured << " configured: " << tally_.written << " written, " << tally_.unchanged
                     << " unchanged, " << tally_.failed << " failed\n";
        }
        run_.out.flush();
        if (recordFailure_) return kKeyboardFailed;
        if (tally_.failed > 0) return kKeyboardFailed;
        if (tally_.configured == 0 && !interrupted) {
            run_.err << kProgram << ": no keyboard with " << TargetIdentityText() << " arrived within "
                     << Seconds(*run_.options.timeout) << "\n";
            return kNoKeyboard;
        }
        return kSuccess;
    }

private:
    static std::string Seconds(std::chrono::milliseconds span) {
        const long long ms = span.count();
        std::string text = std::to_string(ms / 1000);
        if (ms % 1000 != 0) {
            std::string part = std::to_string(1000 + ms % 1000).substr(1);
            while (part.back() == '0') part.pop_back();
            text += "." + part;
        }
        return text + (ms == 1000 ? " second" : " seconds");
    }

    bool CountReached() const { return run_.options.count && started_ >= *run_.options.count; }

    std::optional<LoopClockPoint> Host(DeadlineLoop& loop, LoopClockPoint now) {
        std::vector<ArrivalEvent> added;
        for (ArrivalEvent& event : monitor_.Take()) {
            if (event.kind == ArrivalEvent::Kind::Removed) {
                // Plugged in again, the unit is configured again.
                handled_.erase(PathKey(event.path));
                refused_.erase(PathKey(event.path));
            } else {
                added.push_back(std::move(event));
            }
        }
        bool retryDue = false;
        for (const auto& [key, retry] : refused_) retryDue = retryDue || now >= retry.next;
        if (!added.empty() || retryDue) Search(loop, now, added);

        if (CountReached()) return std::nullopt;
        std::optional<LoopClockPoint> until =
            run_.options.timeout ? lastArrival_ + *run_.options.timeout : LoopClockPoint::max();
        for (const auto& [key, retry] : refused_) until = std::min(*until, retry.next);
        return until;
    }

    // Starts every keyboard of the IDs that is present and not yet handled.
    void Search(DeadlineLoop& loop, LoopClockPoint now, const std::vector<ArrivalEvent>& added) {
        for (const ArrivalEvent& event : added) {
            lastArrival_ = std::max(lastArrival_, now);
            refused_.erase(PathKey(event.path));
            arrivals_[PathKey(event.path)] = event;
        }
        for (const SeenInterface& seen : FindKeyboards(*search_, run_.newSession)) {
            if (CountReached()) return;
            const std::string key = PathKey(seen.path);
            if (handled_.count(key) != 0) continue;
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
                Report(NotAccessible(seen));
                continue;
            }
            refused_.erase(key);
            handled_.insert(key);
            ++started_;
            loop.Add(std::make_unique<KeyboardRun>(seen.session ? seen.session : run_.newSession(), run_.options, seen,
                                                   now, [this](const KeyboardOutcome& o) { Report(o); }));
        }
    }

    void Report(const KeyboardOutcome& o) {
        const auto at = std::chrono::system_clock::now();
        const bool ok = o.error.empty() && !o.interrupted;
        ++tally_.configured;
        if (!ok)
            ++tally_.failed;
        else if (o.written)
            ++tally_.written;
        else
            ++tally_.unchanged;
        if (run_.options.json)
            run_.out << WatchKeyboardJson(tally_.configured, o, at);
        else
            run_.out << WatchLine(tally_.configured, o) << (!ok && run_.terminal ? "\a" : "");
        run_.out.flush();
        if (record_) {
            std::string why;
            if (!record_->Append(RecordRowOf(o, at), why) && !recordFailure_) {
                recordFailure_ = true;
                run_.err << kProgram << ": the record could not be written to " << EscapedText(*run_.options.recordFile)
                         << ": " << why << "\n";
            }
        }
    }

    struct Refused {
        LoopClockPoint next;
    };

    const WatchRun& run_;
    ArrivalMonitor& monitor_;
    std::optional<log::RecordFile> record_;
    std::shared_ptr<DeviceSession> search_;
    std::set<std::string> handled_;  // configured or in progress, until unplugged
    std::map<std::string, Refused> refused_;
    std::map<std::string, ArrivalEvent> arrivals_;
    LoopClockPoint lastArrival_;
    int started_ = 0;
    Tally tally_;
    bool recordFailure_ = false;
};

}  // namespace

int Watch(const WatchRun& run) {
    std::optional<log::RecordFile> record;
    if (run.options.recordFile) {
        std::string why;
        record = log::RecordFile::Open(*run.options.recordFile, why);
        if (!record) {
            run.err << kProgram << ": cannot open the record file " << EscapedText(*run.options.recordFile) << ": "
                    << why << "\n";
            return kUsage;
        }
    }
    std::string why;
    const std::unique_ptr<ArrivalMonitor> monitor = OpenArrivalMonitor(why);
    if (!monitor) {
        run.err << kProgram << ": keyboards plugged in cannot be seen here: " << why << "\n";
        return kKeyboardFailed;
    }
    return Bench(run, *monitor, std::move(record)).Run();
}

}  // namespace tessarin::cli
