// The search for the keyboard over 10 to 10,000 simulated HID interfaces, keyboard last,
// through the headless window: the cost of FindTheHid and its log per interface examined.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/headless/headless_session.h"
#include "device/device_operations.h"
#include "device/sim/sim_devices.h"

namespace tessarin {
namespace {

// One iteration: a fresh window's first Write, which searches the whole bus, then one
// transfer and one (virtual) settle delay.
void BM_FindTheHid(benchmark::State& state) {
    const int interfaces = static_cast<int>(state.range(0));
    const sim::BusSpec plan = sim::BusWith(interfaces - 1, true, 0x00);
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sim::Bus::Current().Reset(plan);
        auto session = std::make_unique<HeadlessSession>(ApiSystemLookup());
        session->Load();
        state.ResumeTiming();

        session->ClickWrite();

        state.PauseTiming();
        if (!session->Form().DeviceDetected()) {
            state.SkipWithError("the keyboard was not found");
            break;
        }
        lines = session->LogLines().size();
        session->Close();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["logLines"] = static_cast<double>(lines);
    state.counters["perInterface"] = benchmark::Counter(
        static_cast<double>(interfaces), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindTheHid)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessarin

BENCHMARK_MAIN();
