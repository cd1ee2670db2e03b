// A day at a bench compressed into seconds, on the simulated bus: watch's engine under 10,000
// arrivals and removals of other makers' devices and 1,000 of keyboards, each keyboard
// configured as it comes. Reports the resident memory before the run, once it reached its
// working size (a tenth of the keyboards done) and at the end, which must stay within 1 MiB of
// the working size, and the log lines the storm cost per keyboard.
//   STORM_OTHERS=N STORM_KEYBOARDS=N change the counts.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/cli/device_session.h"
#include "app/cli/watch_engine.h"
#include "app/cli/loop_waiter.h"
#include "device/arrivals.h"
#include "device/sim/sim_devices.h"

namespace tessarin::cli {
namespace {

int kOthers = 10000;
int kKeyboards = 1000;

// The resident set, in KiB.
double ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

sim::BusSpec Storm() {
    sim::BusSpec plan;
    plan.keepRecords = false;  // the bus's own records of calls would grow; the program's may not
    for (int n = 0; n < kOthers; ++n) {
        sim::InterfaceSpec other = sim::OrdinaryHid(n);
        other.path = "hid#other-" + std::to_string(n);
        other.arrivesAfter = std::chrono::milliseconds(n / 2);
        other.leavesAfter = std::chrono::milliseconds(n / 2 + 20);
        plan.interfaces.push_back(std::move(other));
    }
    for (int k = 0; k < kKeyboards; ++k) {
        sim::InterfaceSpec keyboard = sim::ConfigurableKeyboard(0x45);
        keyboard.path = "hid#kbd-" + std::to_string(k);
        keyboard.serial = "SN-" + std::to_string(k);
        keyboard.arrivesAfter = std::chrono::milliseconds(5 * k);
        keyboard.leavesAfter = std::chrono::milliseconds(5 * k + 1000);
        plan.interfaces.push_back(std::move(keyboard));
    }
    return plan;
}

// Counts the keyboards, and takes the resident set once the run has reached its working size
// (the first tenth of the keyboards done): the searches' and transfers' buffers at their
// largest, the allocator's arenas made.
class Count final : public WatchEvents {
public:
    void Finished(int, const KeyboardOutcome&, bool ok, std::chrono::system_clock::time_point,
                  const WatchTally&) override {
        ok ? ++ok_ : ++failed_;
        if (ok_ + failed_ == kKeyboards / 10) warm_ = ResidentKiB();
    }
    int ok_ = 0;
    int failed_ = 0;
    double warm_ = 0;
};

void BM_WatchUnderAStorm(benchmark::State& state) {
    for (auto _ : state) {
        sim::Bus::Current().Reset(Storm());
        std::string why;
        const auto monitor = OpenArrivalMonitor(why);
        if (!monitor) {
            state.SkipWithError(why.c_str());
            return;
        }
        CliOptions options;
        options.verb = Verb::Watch;
        options.model = 0;
        options.host = 2;
        options.count = kKeyboards;
        long logLines = 0;
        const DeviceSession::SessionMaker newSession = [&logLines] {
            auto session = std::make_shared<DeviceSession>(ApiSystemLookup());
            session->OnLogBlock(
                [&logLines](const std::vector<std::string>& lines) { logLines += static_cast<long>(lines.size()); });
            return session;
        };
        Count count;
        WatchEngine engine(options, newSession, *monitor, std::nullopt, count);
        ArrivalWaiter waiter(monitor.get());
        const double before = ResidentKiB();
        engine.Run(waiter);
        const double after = ResidentKiB();
        state.counters["rss_before_KiB"] = before;
        state.counters["rss_working_KiB"] = count.warm_;
        state.counters["rss_end_KiB"] = after;
        state.counters["rss_growth_KiB"] = after - count.warm_;
        state.counters["keyboards_ok"] = count.ok_;
        state.counters["keyboards_failed"] = count.failed_;
        state.counters["log_lines_per_keyboard"] = static_cast<double>(logLines) / kKeyboards;
        // Over the 90% of the run after it reached its working size: a day-long run stays there.
        if (after - count.warm_ > 1024)
            state.SkipWithError(("the resident set grew by " + std::to_string(after - count.warm_) + " KiB from " +
                                 std::to_string(count.warm_) + " KiB")
                                    .c_str());
    }
}
BENCHMARK(BM_WatchUnderAStorm)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tessarin::cli

int main(int argc, char** argv) {
    if (const char* o = std::getenv("STORM_OTHERS")) tessarin::cli::kOthers = std::atoi(o);
    if (const char* k = std::getenv("STORM_KEYBOARDS")) tessarin::cli::kKeyboards = std::atoi(k);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
