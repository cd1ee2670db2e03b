/*
 * Folds the engine's events into tiles, counters and short texts that a window can draw. Apply
 * takes each event: Started makes or reuses the tile of a place and ties the event's path to it in
 * paths_, Phase and NoAnswerYet move that tile along, and Finish settles it and counts the result.
 * Unplugged cuts the tie and, if the unit had no result yet, notes its path in leftMidway_, which
 * Finish reads to tell an unplugged unit from a failed one. Events must therefore be applied in
 * the order they were queued, and nothing here takes a lock.
 */
#include "app/bench/bench_board.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <ctime>

#include "app/cli/config_names.h"

namespace tessarin::bench {
namespace {

constexpr const char* kUnpluggedMidway = "unplugged before the check: set aside and replug";

// The result is the key that tiles are matched by, in Started and again in Finish, so both must
// build it from the same location. With no port and serial SN-1 it is "serial SN-1".
std::string PlaceOf(const InterfaceLocation& location, const std::string& path) {
    if (!location.port.empty()) return location.port;
    if (!location.serial.empty()) return "serial " + location.serial;
    return path;
}

// The engine's reason reads "what happened: the system's text; what to do": the tile shows
// the first part, the rest goes to the remedy line.
void SplitReason(const std::string& error, Tile& tile) {
    // Only the first "; " splits: "no answer: timed out; replug it; then wait" gives the reason
    // "no answer: timed out" and the remedy "replug it; then wait". Without one, the whole text is
    // the reason.
    const std::size_t split = error.find("; ");
    tile.reason = error.substr(0, split);
    tile.remedy = split == std::string::npos ? std::string() : error.substr(split + 2);
}

}  // namespace

std::string_view StateWord(UnitState state) {
    switch (state) {
    case UnitState::Waiting:
        return "waiting";
    case UnitState::Reading:
        return "reading";
    case UnitState::Writing:
        return "writing";
    case UnitState::Checking:
        return "checking";
    case UnitState::Ok:
        return "OK";
    case UnitState::Fail:
        return "FAIL";
    case UnitState::Unplugged:
        return "unplugged";
    }
    return "";
}

bool Settled(UnitState state) {
    return state == UnitState::Ok || state == UnitState::Fail || state == UnitState::Unplugged;
}

// Null when no unit is tied to the path. The pointer goes into tiles_ and is good only until
// Started appends a tile.
Tile* BenchBoard::TileAt(const std::string& path) {
    for (const auto& [known, index] : paths_)
        if (known == path) return &tiles_[index];
    return nullptr;
}

void BenchBoard::Apply(const BenchEvent& event) {
    switch (event.kind) {
    case BenchEvent::Kind::Started: {
        const std::string place = PlaceOf(event.location, event.path);
        auto tile = std::find_if(tiles_.begin(), tiles_.end(), [&](const Tile& t) { return t.place == place; });
        if (tile == tiles_.end()) {
            tiles_.push_back({});
            // Appending may move the tiles, so the iterator is taken anew.
            tile = tiles_.end() - 1;
        }
        // The next plug at a place replaces what the tile showed.
        const int units = tile->units + 1;
        *tile = Tile{};
        tile->place = place;
        tile->port = event.location.port;
        tile->serial = event.location.serial;
        tile->path = event.path;
        tile->units = units;
        const auto index = static_cast<std::size_t>(tile - tiles_.begin());
        // Keeps each path and each tile at most once in paths_. If path A fed tile 0 and path B
        // now starts there, A's entry goes, and late events for A no longer reach the new unit's
        // tile.
        std::erase_if(paths_, [&](const auto& p) { return p.first == event.path || p.second == index; });
        paths_.emplace_back(event.path, index);
        // A mark left by an earlier unplug at this path would make the new unit's failure read as
        // an unplug.
        std::erase(leftMidway_, event.path);
        listingProblem_.clear();  // a search found it: the listing works again
        return;
    }
    case BenchEvent::Kind::Phase:
        // A settled tile keeps its result: a phase that comes late is ignored.
        if (Tile* tile = TileAt(event.path); tile != nullptr && !Settled(tile->state)) {
            tile->reason.clear();  // an answer came: the next step begins
            tile->state = event.phase == cli::KeyboardPhase::Reading   ? UnitState::Reading
                          : event.phase == cli::KeyboardPhase::Writing ? UnitState::Writing
                                                                       : UnitState::Checking;
        }
        return;
    case BenchEvent::Kind::NoAnswerYet:
        if (Tile* tile = TileAt(event.path); tile != nullptr && !Settled(tile->state)) tile->reason = cli::kNoAnswerYet;
        return;
    case BenchEvent::Kind::Finished:
        return Finish(event);
    case BenchEvent::Kind::Unplugged:
        if (const Tile* tile = TileAt(event.path); tile != nullptr) {
            // A result stays until the next plug; a run under way is cut short by the unplug.
            if (!Settled(tile->state)) leftMidway_.push_back(event.path);
            // The tile's state is not changed here; Finish turns it to Unplugged if the run that
            // was cut short reports a failure.
            std::erase_if(paths_, [&](const auto& p) { return p.first == event.path; });
        }
        return;
    case BenchEvent::Kind::RecordFailed:
        recordProblem_ = event.text;
        return;
    case BenchEvent::Kind::ListingFailed:
        listingProblem_ = event.text;
        return;
    case BenchEvent::Kind::Ended:
        ended_ = true;
        endText_ = event.text;
        return;
    }
}

void BenchBoard::Finish(const BenchEvent& event) {
    const cli::KeyboardOutcome& o = event.outcome;
    // Read before the mark is erased, since the mark serves one result only.
    const bool gone = std::find(leftMidway_.begin(), leftMidway_.end(), o.path) != leftMidway_.end();
    std::erase(leftMidway_, o.path);
    Tile* tile = TileAt(o.path);
    if (tile == nullptr) {
        // It left and its tile was let go of: find it by where it was.
        const std::string place = PlaceOf(o.location, o.path);
        auto found = std::find_if(tiles_.begin(), tiles_.end(), [&](const Tile& t) { return t.place == place; });
        // With no tile to show it on, the result is not counted either.
        if (found == tiles_.end()) return;
        tile = &*found;
    }
    // Without a previous configuration, one that came without an error counts as what was read
    // first, so before and after are then equal.
    if (o.previous)
        tile->before = cli::ConfigText(*o.previous);
    else if (o.config && o.error.empty())
        tile->before = cli::ConfigText(*o.config);
    if (o.config) tile->after = cli::ConfigText(*o.config);
    tile->detail = o.error;
    if (event.ok) {
        tile->state = UnitState::Ok;
        tile->reason.clear();
        ++ok_;
        // A unit without a serial number was listed by its place, and a later pass does not take
        // that entry off.
        if (!tile->serial.empty()) std::erase(failedUnits_, tile->serial);
        return;
    }
    // Counts failed runs, not units: a keyboard that fails twice adds two here but stands once in
    // failedUnits_.
    ++failed_;
    ++newFailures_;
    // Tested before the interruption, so a unit that left midway shows as unplugged even if its
    // run was also stopped.
    if (gone) {
        tile->state = UnitState::Unplugged;
        tile->reason = kUnpluggedMidway;
        tile->remedy.clear();
    } else if (o.interrupted) {
        tile->state = UnitState::Fail;
        tile->reason = "stopped before it was done: " + o.reached;
        tile->remedy = "plug it in again after Start";
        tile->detail = o.reached;
    } else {
        tile->state = UnitState::Fail;
        SplitReason(o.error, *tile);
    }
    const std::string unit = tile->serial.empty() ? tile->place : tile->serial;
    // Erased and appended again, so a unit stands once, at its latest failure: SN-1, SN-2, then
    // SN-1 again gives SN-2, SN-1.
    std::erase(failedUnits_, unit);
    failedUnits_.push_back(unit);
}

std::optional<int> BenchBoard::Left() const {
    if (!box_) return std::nullopt;
    // Failures do not lower it, and passes beyond the box do not take it below zero: a box of 20
    // with 21 OK leaves 0.
    return std::max(0, *box_ - ok_);
}

std::string BenchBoard::TallyText() const {
    std::string text = std::to_string(ok_) + " OK / " + std::to_string(failed_) + " FAIL";
    if (box_) text += " of " + std::to_string(*box_);
    return text;
}

std::string BenchBoard::FailedListText() const {
    std::string text;
    for (const std::string& unit : failedUnits_) text += unit + "\n";
    return text;
}

int BenchBoard::TakeNewFailures() { return std::exchange(newFailures_, 0); }

std::string ElapsedText(std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    char text[32];
    // 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so "1:02:05". Hours are
    // not wrapped at a day.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string DefaultRecordName(std::chrono::system_clock::time_point now) {
    // Local time, so the name changes at the bench's own midnight.
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char name[64];
    std::strftime(name, sizeof name, "tessarin-bench-%Y-%m-%d.csv", &local);
    return name;
}

}  // namespace tessarin::bench
