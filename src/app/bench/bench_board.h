// The bench window's model, the same for every toolkit: one tile per place a keyboard is
// plugged into (its USB port, else its serial number, else its path), in the order the places
// were first used, each showing where its unit stands; the box's tally; the units that failed.
// It is fed the engine's events (bench_run.h) on the window's thread and knows no clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_report.h"
#include "app/cli/keyboard_run.h"
#include "app/cli/watch_engine.h"

namespace tessarin::bench {

// What the engine told, as data that crosses from its thread to the window's.
struct BenchEvent {
    enum class Kind { Started, Phase, NoAnswerYet, Finished, Unplugged, RecordFailed, ListingFailed, Ended };
    Kind kind = Kind::Started;
    std::string path;
    InterfaceLocation location;                              // Started
    cli::KeyboardPhase phase = cli::KeyboardPhase::Reading;  // Phase
    cli::KeyboardOutcome outcome;                            // Finished
    bool ok = false;                                         // Finished
    cli::WatchTally tally;                                   // Finished, Ended
    // RecordFailed: why; ListingFailed: what watch says of it; Ended: why the run could not go
    // on, empty when asked.
    std::string text;
};

enum class UnitState { Waiting, Reading, Writing, Checking, Ok, Fail, Unplugged };

// The state's word, shown beside its icon and colour so that none of them stands alone.
std::string_view StateWord(UnitState state);
// Whether the unit's result is known.
bool Settled(UnitState state);

struct Tile {
    std::string place;  // the port, "serial SN-1", or the path: what the tile is keyed by
    std::string port;
    std::string serial;
    std::string path;
    UnitState state = UnitState::Waiting;
    std::string before;  // the configuration read first, once known ("ZL-B2 DOS (0x45)")
    std::string after;   // what it holds at the end, where known
    std::string reason;  // FAIL and unplugged: one short line; while a transfer waits, that it does
    std::string remedy;  // what to do, where the engine says it
    std::string detail;  // the engine's whole text, for a hover
    int units = 0;       // units plugged in here so far
};

class BenchBoard {
public:
    explicit BenchBoard(std::optional<int> boxSize = std::nullopt) : box_(boxSize) {}

    void Apply(const BenchEvent& event);

    const std::vector<Tile>& Tiles() const { return tiles_; }
    int OkCount() const { return ok_; }
    int FailCount() const { return failed_; }
    std::optional<int> BoxSize() const { return box_; }
    // Units of the box still to configure: those not yet OK.
    std::optional<int> Left() const;
    // "3 OK / 1 FAIL of 20", "3 OK / 1 FAIL" without a box size.
    std::string TallyText() const;
    // The units that failed and have not passed since, by serial number (else place), in the
    // order they failed; and the same as lines to copy.
    const std::vector<std::string>& FailedUnits() const { return failedUnits_; }
    std::string FailedListText() const;
    // Failures since the last call, one sound each.
    int TakeNewFailures();
    // Set once the run is over; `EndText` says why when it was not asked to end.
    bool Ended() const { return ended_; }
    const std::string& EndText() const { return endText_; }
    const std::string& RecordProblem() const { return recordProblem_; }
    // The last search could not list the interfaces (said as watch says it); until a keyboard
    // is found again.
    const std::string& ListingProblem() const { return listingProblem_; }

private:
    Tile* TileAt(const std::string& path);
    void Finish(const BenchEvent& event);

    std::optional<int> box_;
    std::vector<Tile> tiles_;
    // The tile of each path a unit is plugged in at; dropped when it leaves.
    std::vector<std::pair<std::string, std::size_t>> paths_;
    // Units whose run was under way when they left.
    std::vector<std::string> leftMidway_;
    std::vector<std::string> failedUnits_;
    int ok_ = 0;
    int failed_ = 0;
    int newFailures_ = 0;
    bool ended_ = false;
    std::string endText_;
    std::string recordProblem_;
    std::string listingProblem_;
};

// "0:04:07": hours, minutes and seconds since the start.
std::string ElapsedText(std::chrono::steady_clock::duration elapsed);

// The record's name when none is chosen: one per day, "tessarin-bench-2027-01-04.csv".
std::string DefaultRecordName(std::chrono::system_clock::time_point now);

}  // namespace tessarin::bench
