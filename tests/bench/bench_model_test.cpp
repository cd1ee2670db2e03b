// The bench window's model driven by watch's engine on the simulated bus, as a window drives
// it: keyboards that arrive together, fail, leave in the middle, stay, and come again at a
// port, each shown on its place's tile, counted, and written to the record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/bench/bench_run.h"
#include "device/device_operations.h"
#include "device/sim/sim_devices.h"

namespace tessarin::bench {
namespace {

using namespace std::chrono_literals;

struct Unit {
    Unit(std::string p, std::string s, std::string at)
        : path(std::move(p)), serial(std::move(s)), port(std::move(at)) {}
    Unit Arrives(int ms) const {
        return With([&](Unit& u) { u.arrivesMs = ms; });
    }
    Unit Leaves(int ms) const {
        return With([&](Unit& u) { u.leavesMs = ms; });
    }
    // Its reads fail with a device error.
    Unit Failing() const {
        return With([&](Unit& u) { u.failsReads = 31; });
    }

    std::string path;
    std::string serial;
    std::string port;
    std::optional<int> arrivesMs;
    std::optional<int> leavesMs;
    std::optional<api::DWORD> failsReads;  // HidD_GetFeature fails with this code

private:
    template <typename Change>
    Unit With(Change change) const {
        Unit unit = *this;
        change(unit);
        return unit;
    }
};

sim::BusSpec BusOf(const std::vector<Unit>& units) {
    sim::BusSpec bus;
    for (const Unit& unit : units) {
        sim::InterfaceSpec keyboard = sim::ConfigurableKeyboard(0x45);
        keyboard.path = unit.path;
        keyboard.serial = unit.serial;
        keyboard.port = unit.port;
        if (unit.arrivesMs) keyboard.arrivesAfter = std::chrono::milliseconds(*unit.arrivesMs);
        if (unit.leavesMs) keyboard.leavesAfter = std::chrono::milliseconds(*unit.leavesMs);
        if (unit.failsReads) keyboard.fail["HidD_GetFeature"] = {*unit.failsReads, std::nullopt};
        bus.interfaces.push_back(std::move(keyboard));
    }
    return bus;
}

// A folder of the test's own for its record; the process ID too, for another build's run.
class Folder {
public:
    Folder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& ch : name)
            if (ch == '/') ch = '_';
        dir_ =
            std::filesystem::path(::testing::TempDir()) / ("tessarin-bench." + name + "." + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~Folder() { std::filesystem::remove_all(dir_); }
    std::string Record() const { return (dir_ / "box.csv").string(); }

private:
    std::filesystem::path dir_;
};

std::vector<std::string> Lines(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the engine to its end on `bus` and applies every event to a board, as a window does.
// `onEvent` sees each event on the engine's thread as it comes, before the window could.
BenchBoard RunBox(sim::BusSpec bus, BenchSettings settings, std::optional<int> box = std::nullopt,
                  std::function<void(BenchRun&, const BenchEvent&)> onEvent = nullptr) {
    sim::Bus::Current().Reset(std::move(bus));
    BenchBoard board(box);
    std::string why;
    std::atomic<BenchRun*> running{nullptr};
    auto run = BenchRun::Start(
        settings, ApiSystemLookup(),
        [&](const BenchEvent& event) {
            if (BenchRun* r = running.load(); r != nullptr && onEvent) onEvent(*r, event);
        },
        why);
    EXPECT_TRUE(run) << why;
    if (!run) return board;
    running.store(run.get());
    run->Join();
    for (const BenchEvent& event : run->Take()) board.Apply(event);
    EXPECT_TRUE(board.Ended());
    return board;
}

BenchSettings Settings(const Folder& folder, std::optional<int> count, std::optional<int> timeoutMs = std::nullopt) {
    BenchSettings settings;
    settings.model = 0;  // ZL-A1
    settings.host = 0;   // Linux
    settings.recordFile = folder.Record();
    settings.count = count;
    if (timeoutMs) settings.timeout = std::chrono::milliseconds(*timeoutMs);
    return settings;
}

struct Expected {
    std::string place;
    UnitState state;
    std::string serial;
    int units = 1;
};

struct BoxCase {
    const char* name;
    std::vector<Unit> units;
    std::optional<int> count;
    std::optional<int> timeoutMs;
    std::vector<Expected> tiles;  // in plug order
    int ok;
    int failed;
    std::vector<std::string> failedUnits;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const BoxCase kCases[] = {
    {"four_at_once",
     {Unit("hid#a", "SN-1", "1-1.1").Arrives(100), Unit("hid#b", "SN-2", "1-1.2").Arrives(100),
      Unit("hid#c", "SN-3", "1-1.3").Arrives(100), Unit("hid#d", "SN-4", "1-1.4").Arrives(100)},
     4, std::nullopt,
     {{"1-1.1", UnitState::Ok, "SN-1"}, {"1-1.2", UnitState::Ok, "SN-2"}, {"1-1.3", UnitState::Ok, "SN-3"},
      {"1-1.4", UnitState::Ok, "SN-4"}},
     4, 0, {}},
    {"failure_among_successes",
     {Unit("hid#a", "SN-1", "1-1"), Unit("hid#b", "SN-2", "1-2").Failing(), Unit("hid#c", "SN-3", "1-3")},
     3, std::nullopt,
     {{"1-1", UnitState::Ok, "SN-1"}, {"1-2", UnitState::Fail, "SN-2"}, {"1-3", UnitState::Ok, "SN-3"}},
     2, 1, {"SN-2"}},
    // Gone as its write goes out: amber, not a red FAIL; the other one goes on.
    {"unplugged_midway",
     {Unit("hid#a", "SN-1", "1-1").Leaves(150), Unit("hid#b", "SN-2", "1-2").Arrives(100)},
     2, std::nullopt,
     {{"1-1", UnitState::Unplugged, "SN-1"}, {"1-2", UnitState::Ok, "SN-2"}},
     1, 1, {"SN-1"}},
    // Attached all the while: configured once, however long the run waits.
    {"one_that_stays", {Unit("hid#a", "SN-1", "1-1")}, std::nullopt, 800,
     {{"1-1", UnitState::Ok, "SN-1"}}, 1, 0, {}},
    // A failed unit taken away keeps its FAIL until the port's next plug, which then shows
    // the new unit.
    {"the_next_plug_replaces_a_result",
     {Unit("hid#a", "SN-1", "1-1").Leaves(700).Failing(), Unit("hid#a2", "SN-2", "1-1").Arrives(900),
      Unit("hid#b", "SN-3", "1-2").Leaves(700).Failing()},
     3, std::nullopt,
     {{"1-1", UnitState::Ok, "SN-2", 2}, {"1-2", UnitState::Fail, "SN-3"}},
     1, 2, {"SN-1", "SN-3"}},
    // Without a port the serial number is the place, without either the path.
    {"placed_by_serial_or_path", {Unit("hid#a", "SN-1", ""), Unit("hid#b", "", "")}, 2, std::nullopt,
     {{"serial SN-1", UnitState::Ok, "SN-1"}, {"hid#b", UnitState::Ok, ""}}, 2, 0, {}},
};
// clang-format on

class BenchBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BenchBox, EachPlaceShowsItsUnitAndTheBoxIsCounted) {
    const BoxCase& c = GetParam();
    const Folder folder;
    const BenchBoard board = RunBox(BusOf(c.units), Settings(folder, c.count, c.timeoutMs), 20);
    ASSERT_TRUE(board.Ended());
    EXPECT_EQ(board.EndText(), "");
    ASSERT_EQ(board.Tiles().size(), c.tiles.size());
    for (std::size_t i = 0; i < c.tiles.size(); ++i) {
        const Tile& tile = board.Tiles()[i];
        SCOPED_TRACE("tile " + std::to_string(i) + " " + tile.place);
        EXPECT_EQ(tile.place, c.tiles[i].place);
        EXPECT_EQ(StateWord(tile.state), StateWord(c.tiles[i].state)) << tile.detail;
        EXPECT_EQ(tile.serial, c.tiles[i].serial);
        EXPECT_EQ(tile.units, c.tiles[i].units);
        if (tile.state == UnitState::Ok) {
            EXPECT_EQ(tile.before, "ZL-B2 DOS (0x45)");
            EXPECT_EQ(tile.after, "ZL-A1 Linux (0x20)");
            EXPECT_EQ(tile.reason, "");
        } else {
            EXPECT_NE(tile.reason, "");
        }
    }
    EXPECT_EQ(board.OkCount(), c.ok);
    EXPECT_EQ(board.FailCount(), c.failed);
    EXPECT_EQ(board.Left(), 20 - c.ok);
    // Units that fail at the same moment are listed in the order their transfers end: a race.
    auto failed = board.FailedUnits(), expected = c.failedUnits;
    std::ranges::sort(failed);
    std::ranges::sort(expected);
    EXPECT_EQ(failed, expected);
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
    // The record is watch's: a header, then a row per keyboard done.
    const std::vector<std::string> rows = Lines(folder.Record());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(1 + c.ok + c.failed));
    EXPECT_EQ(rows[0].rfind("time,host,serial,port,", 0), 0u) << rows[0];
}

INSTANTIATE_TEST_SUITE_P(Table, BenchBox, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BoxCase>& param) { return param.param.name; });

// The tile follows the unit's run through its phases to its result, event by event.
TEST(BenchBoard, ATileGoesThroughWaitingReadingWritingCheckingToOk) {
    const Folder folder;
    sim::Bus::Current().Reset(BusOf({Unit("hid#a", "SN-1", "1-1")}));
    std::string why;
    auto run = BenchRun::Start(Settings(folder, 1), ApiSystemLookup(), nullptr, why);
    ASSERT_TRUE(run) << why;
    run->Join();
    BenchBoard board;
    std::vector<std::string> seen;
    for (const BenchEvent& event : run->Take()) {
        board.Apply(event);
        if (board.Tiles().empty()) continue;
        const std::string word(StateWord(board.Tiles()[0].state));
        if (seen.empty() || seen.back() != word) seen.push_back(word);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"waiting", "reading", "writing", "checking", "OK"}));
}

// A listing that fails during the run is said until a search finds a keyboard again.
TEST(BenchBoard, AListingThatFailsLaterIsSaidUntilAKeyboardIsFound) {
    BenchBoard board;
    BenchEvent failed;
    failed.kind = BenchEvent::Kind::ListingFailed;
    failed.text = cli::ListingFailedLine("SetupDiGetClassDevsA failed: The data is invalid.", false);
    board.Apply(failed);
    EXPECT_EQ(board.ListingProblem(),
              "the HID interfaces could not be listed: SetupDiGetClassDevsA failed: The data "
              "is invalid.; the next keyboard plugged in searches again");
    EXPECT_FALSE(board.Ended());
    BenchEvent started;
    started.path = "hid#a";
    board.Apply(started);
    EXPECT_EQ(board.ListingProblem(), "");
}

// A transfer without an answer for a second says so on its tile until the unit is done.
TEST(BenchBoard, ATileSaysItsTransferIsStillAwaited) {
    BenchBoard board;
    BenchEvent event;
    event.path = "hid#a";
    event.location.port = "1-1";
    board.Apply(event);
    event.kind = BenchEvent::Kind::NoAnswerYet;
    board.Apply(event);
    ASSERT_EQ(board.Tiles().size(), 1u);
    EXPECT_EQ(board.Tiles()[0].reason, "no answer yet, waiting up to 5 s");
    event.kind = BenchEvent::Kind::Finished;
    event.outcome.path = "hid#a";
    event.ok = true;
    board.Apply(event);
    EXPECT_EQ(board.Tiles()[0].state, UnitState::Ok);
    EXPECT_EQ(board.Tiles()[0].reason, "");
}

// Stop as the write goes out (from the engine's own thread, so exactly then): that keyboard
// finishes its transfer and says what reached it, and the run ends without waiting for the
// one due later.
TEST(BenchRun, StopEndsAfterTheKeyboardInProgress) {
    const Folder folder;
    bool stopped = false;
    const BenchBoard board = RunBox(
        BusOf({Unit("hid#a", "SN-1", "1-1"), Unit("hid#b", "SN-2", "1-2").Arrives(20000)}),
        Settings(folder, std::nullopt), 2, [&](BenchRun& run, const BenchEvent& event) {
            if (event.kind == BenchEvent::Kind::Phase && event.phase == cli::KeyboardPhase::Writing && !stopped) {
                run.Stop();
                stopped = true;
            }
        });
    ASSERT_EQ(board.Tiles().size(), 1u);
    const Tile& tile = board.Tiles()[0];
    EXPECT_EQ(tile.state, UnitState::Fail);
    EXPECT_EQ(tile.reason, "stopped before it was done: write sent, not verified");
    EXPECT_EQ(board.FailedListText(), "SN-1\n");
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
}

TEST(BenchRun, ARecordThatCannotBeOpenedIsRefusedBeforeAnything) {
    const Folder folder;
    BenchSettings settings = Settings(folder, 1);
    settings.recordFile =
        (std::filesystem::path(folder.Record()).parent_path() / "no-such-folder" / "box.csv").string();
    sim::Bus::Current().Reset(BusOf({Unit("hid#a", "SN-1", "1-1")}));
    std::string why;
    EXPECT_FALSE(BenchRun::Start(settings, ApiSystemLookup(), nullptr, why));
    EXPECT_NE(why, "");
    EXPECT_EQ(sim::Bus::Current().FeatureReports().size(), 0u);
}

TEST(BenchText, ElapsedTimeAndTheDailyRecordName) {
    EXPECT_EQ(ElapsedText(0s), "0:00:00");
    EXPECT_EQ(ElapsedText(3h + 4min + 7s + 900ms), "3:04:07");
    const std::string name = DefaultRecordName(std::chrono::system_clock::now());
    EXPECT_TRUE(name.rfind("tessarin-bench-20", 0) == 0 &&
                name.size() == std::string("tessarin-bench-2027-01-04.csv").size())
        << name;
}

}  // namespace
}  // namespace tessarin::bench
