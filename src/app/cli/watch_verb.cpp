#include "app/cli/watch_verb.h"

#include <ostream>

#include "app/cli/cli_report.h"
#include "app/cli/loop_waiter.h"
#include "app/cli/tessarinctl.h"
#include "app/cli/watch_engine.h"
#include "app/command_line/quoted_text.h"
#include "device/arrivals.h"
#include "device/target_identity.h"
#include "log/record_file.h"

namespace tessarin::cli {
namespace {

constexpr const char* kProgram = "tessarinctl";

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

// The terminal's side of a run: a line (or a JSON object) per keyboard as it finishes.
class Screen final : public WatchEvents {
public:
    explicit Screen(const WatchRun& run) : run_(run) {}

    void Finished(int number, const KeyboardOutcome& o, bool ok, std::chrono::system_clock::time_point at,
                  const WatchTally&) override {
        if (run_.options.json)
            run_.out << WatchKeyboardJson(number, o, at);
        else
            run_.out << WatchLine(number, o) << (!ok && run_.terminal ? "\a" : "");
        run_.out.flush();
    }

    void RecordFailed(const std::string& why) override {
        run_.err << kProgram << ": the record could not be written to " << EscapedText(*run_.options.recordFile) << ": "
                 << why << "; no further keyboard is configured\n";
    }

    // The reason is said once the run is over (tessarinctl.cpp).
    bool Shown() const override { return static_cast<bool>(run_.out); }

private:
    const WatchRun& run_;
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
    Screen screen(run);
    WatchEngine engine(run.options, run.newSession, *monitor, std::move(record), screen);
    ArrivalWaiter waiter(monitor.get());
    const WatchEnd end = engine.Run(waiter);
    const WatchTally& tally = end.tally;

    if (run.options.json) {
        run.out << WatchSummaryJson(tally.configured, tally.written, tally.unchanged, tally.failed, end.interrupted);
    } else {
        run.out << tally.configured << " configured: " << tally.written << " written, " << tally.unchanged
                << " unchanged, " << tally.failed << " failed\n";
    }
    run.out.flush();
    if (end.recordFailed) return kKeyboardFailed;
    if (tally.failed > 0) return kKeyboardFailed;
    if (tally.configured == 0 && !end.interrupted) {
        run.err << kProgram << ": no keyboard with " << TargetIdentityText() << " arrived within "
                << Seconds(*run.options.timeout) << "\n";
        return kNoKeyboard;
    }
    return kSuccess;
}

}  // namespace tessarin::cli
