// lstResults and tmrDelay through the real Qt window (offscreen without a display): the cost
// of one log line with select-last at 10^3 to 10^6 lines, and the settle delay's lateness and
// CPU use, in a command and of the timer alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/qt_form_window.h"
#include "app/qt/qt_session.h"
#include "device/device_operations.h"
#include "device/sim/sim_bus.h"

namespace tessarin {
namespace {

constexpr const char* kLine = "  Result = The operation completed successfully.";

std::unique_ptr<QtFormWindow> ShownWindow() {
    auto window = std::make_unique<QtFormWindow>(ApiSystemLookup(), QtFormWindow::MessageBoxAnswer::AtOnce);
    window->Form().Form_Load();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    return window;
}

// Per iteration: one line appended, the last line selected, one turn of the event loop (which
// applies the selection, scrolls and paints).
void BM_AppendAndSelectLast(benchmark::State& state) {
    auto window = ShownWindow();
    ListBox& list = window->lstResults();
    for (std::int64_t i = 0; i < state.range(0); ++i) list.AddItem(kLine);
    list.SetListIndex(list.ListCount() - 1);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        list.AddItem(kLine);
        list.SetListIndex(list.ListCount() - 1);
        QCoreApplication::processEvents();
    }
    state.counters["linesAtEnd"] = list.ListCount();
}
BENCHMARK(BM_AppendAndSelectLast)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

// A search appends its lines between two turns of the event loop: 100 lines, each selected,
// then one turn. Reported per line.
void BM_AppendBurstThenTurn(benchmark::State& state) {
    constexpr int kBurst = 100;
    auto window = ShownWindow();
    ListBox& list = window->lstResults();
    for (std::int64_t i = 0; i < state.range(0); ++i) list.AddItem(kLine);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            list.AddItem(kLine);
            list.SetListIndex(list.ListCount() - 1);
        }
        QCoreApplication::processEvents();
    }
    state.counters["perLine"] =
        benchmark::Counter(kBurst, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AppendBurstThenTurn)->Arg(1'000)->Arg(1'000'000)->Iterations(300)->Unit(benchmark::kMicrosecond);

// For comparison, the same on a QListView with uniform item sizes: it lays out every row again
// after each insertion, which is why lstResults has a view of its own.
void BM_ReferenceQListView(benchmark::State& state) {
    LogListModel model;
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(497, 94);
    view.show();
    for (std::int64_t i = 0; i < state.range(0); ++i) model.Append(kLine);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        model.Append(kLine);
        const QModelIndex last = model.index(model.Count() - 1, 0);
        view.setCurrentIndex(last);
        view.scrollTo(last);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ReferenceQListView)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Per iteration: a Write on a detected keyboard, so one transfer and one settle delay. The
// time runs from the arming of tmrDelay to the end of the command.
void BM_SettleDelay(benchmark::State& state) {
    sim::InterfaceSpec keyboard;
    keyboard.path = "\\\\?\\hid#vid_fff0&pid_4000#1";
    keyboard.vendorId = TargetVendorId;
    keyboard.productId = TargetProductId;
    keyboard.caps.FeatureReportByteLength = 65;
    keyboard.keyboard = sim::KeyboardBehaviour{0x00, std::nullopt};
    sim::BusSpec bus;
    bus.interfaces = {keyboard};
    sim::Bus::Current().Reset(bus);

    auto window = ShownWindow();
    window->WriteButton().click();  // the search
    if (!window->Form().DeviceDetected()) {
        state.SkipWithError("the keyboard was not found");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point armedAt;
    double cpuAtArm = 0;
    window->tmrDelay().SetArmedHook([&] {
        armedAt = Clock::now();
        cpuAtArm = ProcessCpuSeconds();
    });
    double lateSum = 0, lateMax = 0, shortest = 1e9, cpuSum = 0, wallSum = 0;
    std::vector<double> lates;
    for (auto _ : state) {
        window->WriteButton().click();
        const double wall = std::chrono::duration<double>(Clock::now() - armedAt).count();
        const double cpu = ProcessCpuSeconds() - cpuAtArm;
        state.SetIterationTime(wall);
        lates.push_back(wall - 0.1);
        lateSum += wall - 0.1;
        lateMax = std::max(lateMax, wall - 0.1);
        shortest = std::min(shortest, wall);
        cpuSum += cpu;
        wallSum += wall;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lateMeanUs"] = lateSum / n * 1e6;
    state.counters["lateP50Us"] = Median(lates) * 1e6;
    state.counters["lateMaxUs"] = lateMax * 1e6;
    state.counters["shortestMs"] = shortest * 1e3;
    state.counters["cpuPerWaitUs"] = cpuSum / n * 1e6;
    state.counters["cpuShare"] = cpuSum / wallSum;
    window->close();
}
BENCHMARK(BM_SettleDelay)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// tmrDelay's own lateness, without a command around it: from the enabling to the tick of a
// 100 ms interval, and the CPU the wait used (the event loop's turns while it waits).
void BM_DelayTimerTick(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point tickedAt;
    bool ticked = false;
    QtDelayTimer* self = nullptr;
    QtDelayTimer timer([&] {
        tickedAt = Clock::now();
        ticked = true;
        self->SetEnabled(false);
    });
    self = &timer;
    timer.SetInterval(100);
    double lateSum = 0, lateMax = 0, cpuSum = 0;
    std::vector<double> lates;
    for (auto _ : state) {
        ticked = false;
        const double cpuAtArm = ProcessCpuSeconds();
        const Clock::time_point armedAt = Clock::now();
        timer.SetEnabled(true);
        while (!ticked) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double wall = std::chrono::duration<double>(tickedAt - armedAt).count();
        state.SetIterationTime(wall);
        lates.push_back(wall - 0.1);
        lateSum += wall - 0.1;
        lateMax = std::max(lateMax, wall - 0.1);
        cpuSum += ProcessCpuSeconds() - cpuAtArm;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lateMeanUs"] = lateSum / n * 1e6;
    state.counters["lateP50Us"] = Median(lates) * 1e6;
    state.counters["lateMaxUs"] = lateMax * 1e6;
    state.counters["cpuPerWaitUs"] = cpuSum / n * 1e6;
}
BENCHMARK(BM_DelayTimerTick)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin

int main(int argc, char** argv) {
    tessarin::QtToolkit toolkit(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
