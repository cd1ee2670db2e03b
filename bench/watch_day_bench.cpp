// A bench day for tessarinctl-sim watch on the real clock: 1,000 keyboards plugged in one after
// another (a few in progress at any time, each unplugged a while after), with the arrivals as
// Windows' notifications bring them and as udevd's do (once its rules ran, 10 ms after the node
// appeared). A bus file holds at most 256 interfaces, so the day is runs of 250 arrivals, one
// process each. Prints whether every plug was configured exactly once, each run's resident
// memory (sampled from /proc every 100 ms), and the time from a node's appearance to its first
// feature request, as the keyboards' own transfer times show: median and 90th percentile.
//   watch_day_bench [ARRIVALS]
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/device_state.h"

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;
constexpr int kApartMs = 30;    // between two arrivals
constexpr int kStaysMs = 900;   // from arrival to unplug: the run's 400 ms and the operator's pause
constexpr int kRulesMs = 10;    // udevd's rules, before its event

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

Json DayBus(int arrivals, bool udev) {
    Json list = Json::array();
    for (int i = 0; i < arrivals; ++i) {
        Json keyboard{{"path", "hid#kbd-" + std::to_string(i)},
                      {"vendorId", Hex4(tessarin::TargetVendorId)},
                      {"productId", "0x4000"},
                      {"version", "0x0100"},
                      {"serial", "SN-" + std::to_string(i)},
                      {"caps", {{"UsagePage", "0xFF00"}, {"Usage", 1}, {"FeatureReportByteLength", 65}}},
                      {"keyboard", {{"config", "0x45"}}},
                      {"arrivesAfterMs", 200 + i * kApartMs},
                      {"leavesAfterMs", 200 + i * kApartMs + kStaysMs}};
        if (udev) keyboard["grantedAfterMs"] = kRulesMs;
        list.push_back(std::move(keyboard));
    }
    Json bus{{"interfaces", std::move(list)}};
    if (udev) bus["arrivalEvents"] = "udev";
    return bus;
}

long RssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

constexpr int kPerRun = 250;

struct Tally {
    int once = 0;
    bool allEnded = true;
    std::vector<double> latency;
};

void Run(int arrivals, bool udev, const std::filesystem::path& folder, Tally& tally) {
    const std::filesystem::path busFile = folder / (udev ? "bus-udev.json" : "bus.json");
    std::ofstream(busFile) << DayBus(arrivals, udev).dump(1);
    const std::string count = std::to_string(arrivals);
    std::vector<std::string> args = {TESSARINCTL_SIM, "--bus", busFile.string(), "watch", "--model", "ZL-A1",
                                     "--host", "Linux", "--count", count, "--timeout", "10"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        tally.allEnded = false;
        return;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::vector<long> rss;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (const long kib = RssKiB(pid); kib > 0) rss.push_back(kib);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::stringstream text;
    text << std::ifstream(busFile).rdbuf();
    const Json bus = Json::parse(text.str());
    for (const Json& interface : bus["interfaces"]) {
        const Json& keyboard = interface["keyboard"];
        if (keyboard.value("writes", 0) == 1) ++tally.once;
        if (!keyboard["transfersAtMs"].empty())
            tally.latency.push_back(keyboard["transfersAtMs"][0].get<double>() -
                                    interface["arrivesAfterMs"].get<double>());
    }
    tally.allEnded = tally.allEnded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::size_t tenth = rss.size() / 10;
    if (!rss.empty())
        std::printf("  a run of %d: RSS %ld KiB after a tenth of it, %ld KiB at its end, %ld KiB at most\n", arrivals,
                    rss[tenth], rss.back(), *std::max_element(rss.begin(), rss.end()));
}

int Day(int arrivals, bool udev, const std::filesystem::path& folder) {
    std::printf("%s:\n", udev ? "udevd's events" : "notifications");
    Tally tally;
    for (int done = 0; done < arrivals; done += kPerRun) Run(std::min(kPerRun, arrivals - done), udev, folder, tally);
    std::printf("  %d arrivals, configured exactly once: %d, every run ended with status 0: %s\n", arrivals,
                tally.once, tally.allEnded ? "yes" : "no");
    std::printf("  node to first request: median %.2f ms, p90 %.2f ms\n", Percentile(tally.latency, 0.5),
                Percentile(tally.latency, 0.9));
    return tally.once == arrivals && tally.allEnded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int arrivals = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (arrivals < 1) {
        std::fprintf(stderr, "usage: watch_day_bench [ARRIVALS]\n");
        return 2;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("watch-day." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    int failed = Day(arrivals, false, folder);
    failed |= Day(arrivals, true, folder);
    std::filesystem::remove_all(folder);
    return failed;
}
