#include "app/cli/watch_verb.h"

#include <ostream>

#include "app/cli/cli_report.h"
#include "app/cli/keyboard_run.h"
#include "app/cli/watch_engine.h"
#include "app/cli/loop_waiter.h"
#include "app/cli/tessarinctl.h"
#include "app/command_line/quoted_text.h"
#include "device/arrivals.h"
#include "device/target_identity.h"
#include "log/record_file.h"

namespace tessarin::cli {
namespace {

constexpr const char* kProgram = "tessarinctl";

struct Tally {
    int configured = 0;
    int written = 0;
    int unchanged = 0;
    int failed = 0;
};

// The terminal's side of a run: a line per keyboard as it is done, the summary, the record.
class Bench final : public WatchEvents {
public:
    Bench(const WatchRun& run, ArrivalMonitor& monitor, std::optional<log::RecordFile> record)
        : run_(run), monitor_(monitor), record_(std::move(record)) {}

    int Run() {
        SteadyLoopClock clock;
        ArrivalWaiter waiter(&monitor_);
        WatchEngine engine(run_.options, run_.newSession, monitor_, *this);
        const bool interrupted = engine.Run(clock, waiter);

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

    void Finished(KeyboardOutcome o, std::chrono::system_clock::time_point at) override {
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

    const WatchRun& run_;
    ArrivalMonitor& monitor_;
    std::optional<log::RecordFile> record_;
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
