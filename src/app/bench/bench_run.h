// A bench run for a window: watch's engine on a thread of its own, its events queued for the
// window's thread, which takes them (Take) when told that some are waiting (the `notify`
// callback, called on the engine's thread with each event as it is queued) and applies them
// to its BenchBoard.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/bench/bench_board.h"
#include "app/cli/cli_arguments.h"
#include "app/cli/device_session.h"
#include "app/cli/loop_waiter.h"
#include "log/api_result_log.h"

namespace tessarin::bench {

struct BenchSettings {
    int model = 0;  // OptionKBType index
    int host = 0;   // OptionOSPlatform index
    std::string recordFile;
    // For tests and benchmarks: end after this many keyboards, or when none arrived for this
    // long; a bench runs until Stop.
    std::optional<int> count;
    std::optional<std::chrono::milliseconds> timeout;
};

class BenchRun {
public:
    using Notify = std::function<void(const BenchEvent&)>;

    // Opens the record (refused: none, with the reason in `why`) and starts the engine on
    // the machine's interfaces through `lookup`.
    static std::unique_ptr<BenchRun> Start(const BenchSettings& settings, SystemLookup lookup, Notify notify,
                                           std::string& why);
    // Asks the run to end and waits until it has.
    ~BenchRun();
    BenchRun(const BenchRun&) = delete;
    BenchRun& operator=(const BenchRun&) = delete;

    // Ends the run after the keyboards in progress, as Ctrl+C ends watch; returns at once.
    void Stop();
    // The events since the last call, in their order; the last one of a run is Ended.
    std::vector<BenchEvent> Take();
    // Waits until the engine's thread is over (for tests and benchmarks).
    void Join();

private:
    BenchRun(const BenchSettings& settings, SystemLookup lookup, Notify notify);
    void Post(BenchEvent event);
    void Serve(std::optional<log::RecordFile> record);

    class Events;

    cli::CliOptions options_;
    SystemLookup lookup_;
    Notify notify_;
    cli::StopRequest stop_;
    std::mutex mutex_;
    std::vector<BenchEvent> queue_;
    std::thread thread_;
};

}  // namespace tessarin::bench
