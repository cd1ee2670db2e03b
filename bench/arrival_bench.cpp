// From a keyboard's arrival on the simulated bus to the arrival monitor's report of it, on the
// real clock: what the monitor adds to "OK within half a second of plugging it in". Measured
// over buses of 1 to 64 interfaces, the others there from the start.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "device/arrivals.h"
#include "device/sim/sim_devices.h"

namespace tessarin {
namespace {

using Clock = std::chrono::steady_clock;

void BM_ArrivalToReport(benchmark::State& state) {
    const int interfaces = static_cast<int>(state.range(0));
    sim::BusSpec plan = sim::BusWith(interfaces - 1, true);
    plan.interfaces.back().arrivesAfter = std::chrono::milliseconds(2);
    for (auto _ : state) {
        sim::Bus::Current().Reset(plan);
        std::string why;
        const auto monitor = OpenArrivalMonitor(why);
        if (!monitor) {
            state.SkipWithError(why.c_str());
            break;
        }
        const auto events = monitor->Wait(Clock::now() + std::chrono::seconds(1));
        const auto reported = Clock::now();
        if (events.empty()) {
            state.SkipWithError("the arrival was not reported");
            break;
        }
        // The event carries the time the keyboard arrived.
        state.SetIterationTime(std::chrono::duration<double>(reported - events.front().at).count());
    }
}
BENCHMARK(BM_ArrivalToReport)->Arg(1)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessarin

BENCHMARK_MAIN();
