// The search for the keyboard over 10 to 10,000 simulated HID interfaces, keyboard last,
// through the headless window: the cost of FindTheHid and its log per interface examined.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/headless/headless_session.h"
#include "device/device_operations.h"
#include "device/sim/sim_bus.h"

namespace tessarin {
namespace {

sim::BusSpec BusWithKeyboardLast(int interfaces) {
    sim::BusSpec plan;
    for (int i = 0; i + 1 < interfaces; ++i) {
        sim::InterfaceSpec other;
        other.path = "\\\\?\\hid#vid_046d&pid_c31c&mi_00#7&2f1e0a3&0&" + std::to_string(i) +
                     "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        other.vendorId = 0x046D;
        other.productId = static_cast<std::uint16_t>(0xC000 + i % 0x1000);
        other.version = 0x0110;
        plan.interfaces.push_back(std::move(other));
    }
    sim::InterfaceSpec keyboard;
    keyboard.path = "\\\\?\\hid#vid_fff0&pid_4000#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    keyboard.vendorId = TargetVendorId;
    keyboard.productId = TargetProductId;
    keyboard.version = 0x0100;
    keyboard.caps.FeatureReportByteLength = 65;
    keyboard.keyboard = sim::KeyboardBehaviour{0x00, std::nullopt};
    plan.interfaces.push_back(std::move(keyboard));
    return plan;
}

// One iteration: a fresh window's first Write, which searches the whole bus, then one
// transfer and one (virtual) settle delay.
void BM_FindTheHid(benchmark::State& state) {
    const int interfaces = static_cast<int>(state.range(0));
    const sim::BusSpec plan = BusWithKeyboardLast(interfaces);
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sim::Bus::Current().Reset(plan);
        auto session = std::make_unique<HeadlessSession>(ApiSystemLookup());
        session->Load();
        state.ResumeTiming();

        session->ClickWrite();

        state.PauseTiming();
        if (!session->Form().DeviceState().DeviceDetected) {
            state.SkipWithError("the keyboard was not found");
            break;
        }
        lines = session->LogLines().size();
        session->Close();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["logLines"] = static_cast<double>(lines);
    state.counters["perInterface"] = benchmark::Counter(static_cast<double>(interfaces),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindTheHid)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessarin

BENCHMARK_MAIN();
