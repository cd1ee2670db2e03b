// tessarinctl-sim's write with read-first and verify, as a deployment script runs it: a new
// process, the search of 10 simulated interfaces (keyboard last), five transfers, each followed
// by the real 100 ms settle delay. What counts is the time beyond those delays, beside a static
// C program that only sleeps them (five-sleeps), run in turn with it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/real_time_wait.h"

extern char** environ;

namespace {

// A read before the write, the write, and the read of the verify: two transfers per read.
constexpr int kSettleDelays = 5;
constexpr double kSettleDelaySeconds = 0.100;

// `interfaces` in all, the last `keyboards` of them keyboards that hold `config`.
std::string BusText(int interfaces, const char* config, int keyboards = 1) {
    std::string text = "{ \"interfaces\": [\n";
    for (int n = 0; n + keyboards < interfaces; ++n)
        text += "  { \"path\": \"hid#mouse-" + std::to_string(n) +
                "\", \"vendorId\": \"0xFFF1\", \"productId\": \"0x1000\", \"caps\": { \"UsagePage\": 1, \"Usage\": 2 } "
                "},\n";
    for (int k = 0; k < keyboards; ++k)
        text += std::string(k == 0 ? "" : ",\n") + "  { \"path\": \"hid#kbd-" + std::to_string(k) +
                "\", \"vendorId\": \"0xFFF0\", \"productId\": \"0x4000\", \"version\": \"0x0100\","
                " \"caps\": { \"UsagePage\": \"0xFF00\", \"FeatureReportByteLength\": 65 }, \"keyboard\": { "
                "\"config\": \"" +
                config + "\" } }";
    return text + " ] }\n";
}

int RunQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Seconds a run of `args` takes from its spawn to its exit; negative when it failed.
double TimedRun(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    const int status = RunQuietly(args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

// The bus files go to a RAM file system where there is one: the simulated bus stands for the
// kernel's devices, which the shipped program reads without a file, and replacing a file on a
// disk's file system (its journal, the old file's blocks freed when the program closes it) would
// add about 0.5 ms a run (ext4) that is no part of the program's work.
std::filesystem::path BusFolder() {
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_WriteReadFirstAndVerify(benchmark::State& state) {
    const int interfaces = static_cast<int>(state.range(0));
    const std::filesystem::path bus =
        BusFolder() / ("ctl-bench-" + std::to_string(getpid()) + ".json");
    std::vector<double> sim, c;
    for (auto _ : state) {
        // The keyboard holds another configuration, so that every run writes and verifies.
        std::ofstream(bus) << BusText(interfaces, "0x45");
        const double seconds =
            TimedRun({TESSARINCTL_SIM, "--bus", bus.string(), "write", "--model", "ZL-A1", "--host", "Linux"});
        const double yardstick = TimedRun({FIVE_SLEEPS});
        if (seconds < 0 || yardstick < 0) {
            state.SkipWithError(seconds < 0 ? "tessarinctl-sim did not succeed" : "five-sleeps did not succeed");
            break;
        }
        sim.push_back(seconds);
        c.push_back(yardstick);
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove(bus);
    const double simMedian = Median(sim), cMedian = Median(c);
    state.counters["beyondSettleDelays_ms"] = (simMedian - kSettleDelays * kSettleDelaySeconds) * 1000;
    state.counters["cProgram_ms"] = cMedian * 1000;
    state.counters["excessOverC_ms"] = (simMedian - cMedian) * 1000;
    state.counters["ratioToC"] = cMedian > 0 ? simMedian / cMedian : 0;
    state.SetLabel("bus in " + bus.parent_path().string());
}
BENCHMARK(BM_WriteReadFirstAndVerify)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// write --all on 1, 4 and 16 keyboards beside 4 other interfaces, each keyboard written and
// verified. How the time grows with the number of keyboards is the figure: keyboards that are
// configured side by side take about the time of one.
void BM_WriteAll(benchmark::State& state) {
    const int keyboards = static_cast<int>(state.range(0));
    const std::filesystem::path bus =
        BusFolder() / ("ctl-bench-all-" + std::to_string(getpid()) + ".json");
    double total = 0;
    for (auto _ : state) {
        std::ofstream(bus) << BusText(keyboards + 4, "0x45", keyboards);
        const auto start = std::chrono::steady_clock::now();
        const int status = RunQuietly(
            {TESSARINCTL_SIM, "--bus", bus.string(), "write", "--all", "--model", "ZL-A1", "--host", "Linux"});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("tessarinctl-sim did not succeed");
            break;
        }
        total += seconds;
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove(bus);
    state.counters["perKeyboard_ms"] = benchmark::Counter(total * 1000 / keyboards, benchmark::Counter::kAvgIterations);
    state.counters["beyondOneKeyboard_ms"] = benchmark::Counter(
        (total - static_cast<double>(state.iterations()) * kSettleDelays * kSettleDelaySeconds) * 1000,
        benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WriteAll)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// watch on a keyboard that arrives 200 ms after the start: the time from its arrival to its
// first feature request, as the keyboard sees it (the bus file's transfersAtMs), real clock.
void BM_WatchArrivalToFirstRequest(benchmark::State& state) {
    constexpr double kArrivesAfterMs = 200;
    const std::filesystem::path bus =
        BusFolder() / ("ctl-bench-watch-" + std::to_string(getpid()) + ".json");
    double waited = 0;
    for (auto _ : state) {
        std::string text = BusText(5, "0x45");
        const std::string keyboard = "{ \"path\": \"hid#kbd-0\", ";
        text.replace(text.find(keyboard), keyboard.size(), keyboard + "\"arrivesAfterMs\": 200, ");
        std::ofstream(bus) << text;
        const int status = RunQuietly(
            {TESSARINCTL_SIM, "--bus", bus.string(), "watch", "--count", "1", "--model", "ZL-A1", "--host", "Linux"});
        std::ifstream in(bus);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t times = after.find("\"transfersAtMs\": [");
        if (status != 0 || times == std::string::npos) {
            state.SkipWithError("tessarinctl-sim watch did not succeed");
            break;
        }
        const double first = std::strtod(after.c_str() + after.find_first_of("0123456789", times), nullptr);
        waited += first - kArrivesAfterMs;
        state.SetIterationTime((first - kArrivesAfterMs) / 1000);
    }
    std::filesystem::remove(bus);
    state.counters["arrivalToFirstRequest_ms"] = benchmark::Counter(waited, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WatchArrivalToFirstRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The share of BM_WriteReadFirstAndVerify's figure that is the timers' own lateness: the same
// five waits in this process, beyond their 500 ms.
void BM_FiveSettleDelays(benchmark::State& state) {
    double beyond = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kSettleDelays; ++n) tessarin::WaitRealTime(std::chrono::milliseconds(100));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        beyond += seconds - kSettleDelays * kSettleDelaySeconds;
        state.SetIterationTime(seconds);
    }
    state.counters["beyondSettleDelays_ms"] = benchmark::Counter(beyond * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FiveSettleDelays)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
