// The bench window's run on the simulated bus, real clock: a box arriving at once served in
// the time of one keyboard; the window's event loop staying responsive while 16 keyboards are
// in progress; memory flat over 1,000 arrivals at 32 ports.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/bench/bench_run.h"
#include "app/bench/qt/bench_window.h"
#include "device/device_operations.h"
#include "device/sim/sim_devices.h"

namespace tessarin::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Path and serial number come from n, so they differ for each unit: n = 7 gives hid#kbd-7 and
// SN-100007. The port is passed apart from n, so that later units can come to a port that earlier
// ones have left. Without leavesMs the spec's own leavesAfter stays as it was.
sim::InterfaceSpec Unit(int n, int port, int arrivesMs, std::optional<int> leavesMs = std::nullopt) {
    sim::InterfaceSpec keyboard = sim::ConfigurableKeyboard(0x45);
    keyboard.path = "hid#kbd-" + std::to_string(n);
    keyboard.serial = "SN-" + std::to_string(100000 + n);
    keyboard.port = "1-1." + std::to_string(port);
    keyboard.arrivesAfter = std::chrono::milliseconds(arrivesMs);
    if (leavesMs) keyboard.leavesAfter = std::chrono::milliseconds(*leavesMs);
    return keyboard;
}

// The folder carries the process id, so two runs at the same time don't share records. A file left
// by an earlier iteration is removed, and the new one is not created here: the caller gets only
// its path.
std::string RecordIn(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() / ("tessarin-bench-bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / (std::string(name) + ".csv");
    std::filesystem::remove(file);
    return file.string();
}

// The second field of statm is the resident set in pages; with 4096-byte pages, 2,500 of them give
// 2,500 * 4 = 10,000 KiB. If the file can't be read, the result is 0.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// N keyboards plugged in together: from their arrival to the last one's result.
void BM_BoxArrivingAtOnce(benchmark::State& state) {
    const int units = static_cast<int>(state.range(0));
    constexpr int kArrival = 20;
    for (auto _ : state) {
        sim::BusSpec bus;
        for (int n = 0; n < units; ++n) bus.interfaces.push_back(Unit(n, n + 1, kArrival));
        sim::Bus::Current().Reset(std::move(bus));
        const auto start = Clock::now();
        std::string why;
        BenchSettings settings;
        settings.recordFile = RecordIn("box");
        settings.count = units;
        auto run = BenchRun::Start(settings, ApiSystemLookup(), nullptr, why);
        if (!run) {
            state.SkipWithError(why.c_str());
            return;
        }
        // The count set above lets the run end by itself once all units are served. Joining first
        // means that a single Take afterwards finds the events of the whole run.
        run->Join();
        const auto done = Clock::now();
        BenchBoard board;
        for (const BenchEvent& event : run->Take()) board.Apply(event);
        if (board.OkCount() != units) state.SkipWithError("not every keyboard was OK");
        // The planned 20 ms before the arrival are taken off: done 520 ms after start is reported
        // as 500 ms.
        state.SetIterationTime(
            std::chrono::duration<double>(done - start - std::chrono::milliseconds(kArrival)).count());
    }
}
BENCHMARK(BM_BoxArrivingAtOnce)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A 5 ms timer on the window's thread while 16 keyboards are in progress: how late it fires.
void BM_WindowLatencyWith16InProgress(benchmark::State& state) {
    double worst = 0, total = 0;
    long ticks = 0;
    for (auto _ : state) {
        sim::BusSpec bus;
        for (int n = 0; n < 16; ++n) bus.interfaces.push_back(Unit(n, n + 1, 20));
        sim::Bus::Current().Reset(std::move(bus));
        QtBenchWindow window(ApiSystemLookup(),
                             QString::fromStdString(std::filesystem::path(RecordIn("x")).parent_path().string()));
        window.resize(1280, 1024);
        window.show();
        QCoreApplication::processEvents();
        window.StartButton()->click();
        QElapsedTimer since;
        since.start();
        qint64 last = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        // Lateness is the gap since the previous tick beyond 5 ms, not the distance from a fixed
        // schedule: a gap of 12 ms counts as 7 ms late, and a gap under 5 ms lowers the mean. The
        // first tick has no predecessor and only sets last.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = since.nsecsElapsed();
            if (last != 0) {
                const double late = static_cast<double>(now - last) / 1e6 - 5.0;
                worst = std::max(worst, late);
                total += late;
                ++ticks;
            }
            last = now;
        });
        tick.start();
        // One limit of 20 s covers both waits below, for the results and for the stop.
        const auto bound = Clock::now() + std::chrono::seconds(20);
        // The number of tiles is checked first, because the loop alone would call a board settled
        // while it is empty or only partly filled.
        auto settled = [&] {
            if (window.Board().Tiles().size() != 16) return false;
            for (const Tile& t : window.Board().Tiles())
                if (!Settled(t.state)) return false;
            return true;
        };
        while (!settled() && Clock::now() < bound) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The timer stops before the click, so that ending the run adds nothing to the lateness
        // figures.
        tick.stop();
        window.StopButton()->click();
        while (window.Running() && Clock::now() < bound)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    state.counters["worstLateMs"] = worst;
    state.counters["meanLateMs"] = ticks ? total / static_cast<double>(ticks) : 0;
}
BENCHMARK(BM_WindowLatencyWith16InProgress)->Iterations(3)->Unit(benchmark::kMillisecond);

// 1,000 keyboards, one every 30 ms at 32 ports in turn, each unplugged 700 ms after it came:
// the resident memory after the first 100 results and after all of them.
void BM_ThousandArrivals(benchmark::State& state) {
    constexpr int kUnits = 1000;
    for (auto _ : state) {
        sim::BusSpec bus;
        // Unit 0 has port 1 from 20 to 720 ms, and unit 32 comes to the same port at 980 ms, so a
        // port is free for 260 ms between two units. The last one arrives at 29,990 ms, which
        // makes this a run of about half a minute.
        for (int n = 0; n < kUnits; ++n) bus.interfaces.push_back(Unit(n, n % 32 + 1, 20 + 30 * n, 20 + 30 * n + 700));
        bus.keepRecords = false;  // the bus's own record of every call would grow; the run's may not
        sim::Bus::Current().Reset(std::move(bus));
        BenchBoard board;
        long after100 = 0;
        std::string why;
        BenchSettings settings;
        settings.recordFile = RecordIn("day");
        settings.count = kUnits;
        auto run = BenchRun::Start(settings, ApiSystemLookup(), nullptr, why);
        if (!run) {
            state.SkipWithError(why.c_str());
            return;
        }
        // Events are taken while the run goes on, so they don't pile up until its end and count as
        // growth. The batch that holds Ended is still applied to its last event.
        for (bool ended = false; !ended;) {
            for (const BenchEvent& event : run->Take()) {
                board.Apply(event);
                ended = ended || event.kind == BenchEvent::Kind::Ended;
            }
            // Zero means not yet measured. The reading falls on the first poll that sees 100 or
            // more results, failed ones included.
            if (after100 == 0 && board.OkCount() + board.FailCount() >= 100) after100 = ResidentKiB();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run->Join();
        state.counters["rssKiBAfter100"] = static_cast<double>(after100);
        // Read while the run and the board still exist, so that what they hold is part of the
        // figure.
        state.counters["rssKiBAfter1000"] = static_cast<double>(ResidentKiB());
        state.counters["ok"] = board.OkCount();
        state.counters["failed"] = board.FailCount();
        state.counters["tiles"] = static_cast<double>(board.Tiles().size());
    }
}
BENCHMARK(BM_ThousandArrivals)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tessarin::bench

int main(int argc, char** argv) {
    // The platform must be chosen before QApplication is constructed, since Qt loads its platform
    // plugin there. A value already set by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
