// tessarinctl watch on simulated buses whose keyboards come and go at given times: each one
// configured once while it stays, side by side with the others, reported as it finishes, the
// run ending on --count or --timeout with the status that says how it went.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "ctl_run.h"

namespace tessarin::ctltest {
namespace {

// Takes the interface by value, so the caller's object stays untouched and calls can wrap
// Keyboard, Unit or Failing. A time not given leaves its key out altogether: Timed(k,
// std::nullopt, 150) sets only leavesAfterMs.
Json Timed(Json interface, std::optional<int> arrives, std::optional<int> leaves = std::nullopt) {
    if (arrives) interface["arrivesAfterMs"] = *arrives;
    if (leaves) interface["leavesAfterMs"] = *leaves;
    return interface;
}

// Serial and port show up in the printed line, between path and model, so cases built with Unit
// need patterns that contain them, while plain Keyboard cases must leave them out.
Json Unit(const std::string& path, const std::string& serial, const std::string& port) {
    Json keyboard = Keyboard(path);
    keyboard["serial"] = serial;
    keyboard["port"] = port;
    return keyboard;
}

// Refused for `ms` after its arrival, as a node whose rules have not run yet.
Json Granted(Json interface, int ms) {
    interface["grantedAfterMs"] = ms;
    return interface;
}

// A bus with a keyboard whose listing the platform refuses.
Json UnlistedBus() {
    Json bus = Bus({Keyboard("hid#kbd-a")});
    bus["fail"]["SetupDiGetClassDevsA"] = 13;
    return bus;
}

// A bus whose listing outlasts the retry interval of a refused open, and whose events come
// from the kernel, before access is granted.
Json SlowKernelBus(Json bus) {
    bus["arrivalEvents"] = "kernel";
    bus["searchTakesMs"] = 120;
    return bus;
}

// BusFolder::Run puts --bus in front of these, so "watch" has to stay first here and the case's
// own options follow the fixed ones.
std::vector<std::string> Watch(std::vector<std::string> more) {
    std::vector<std::string> args = {"watch", "--model", "ZL-A1", "--host", "linux"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// getline drops the newline but keeps a carriage return, which the CSV pattern further down relies
// on. A final newline adds no empty last line, and empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every member has its default, so that a row names only what it checks.
struct WatchCase {
    const char* name = "";  // the test's name: stable, so a failure can be rerun by it
    Json bus{};
    std::vector<std::string> args{};
    int status = 0;
    // Each a regular expression for one line, in the order printed.
    std::vector<std::string> out{};
    // The configuration each interface of the bus holds afterwards and its write count.
    std::vector<std::pair<std::string, int>> after{};
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

const std::string kWritten = "  ZL-A1 Linux \\(0x20\\)  written and verified \\(was .*\\)$";
const std::string kOpenRefusedOrWritten =
    "^(FAIL  [12]  hid#kbd-a  error: cannot be opened: .*|OK    [12]  hid#kbd-b" + kWritten + ")";

// clang-format off
const WatchCase kCases[] = {
    {.name = "one_after_another",
     .bus = Bus({Unit("hid#kbd-a", "SN-1", "1-1"), Timed(Unit("hid#kbd-b", "SN-2", "1-2"), 600),
                 Timed(Unit("hid#kbd-c", "SN-3", "1-3"), 1200)}),
     .args = Watch({"--count", "3"}),
     .out = {"^OK    1  hid#kbd-a  serial SN-1  port 1-1" + kWritten,
             "^OK    2  hid#kbd-b  serial SN-2  port 1-2" + kWritten,
             "^OK    3  hid#kbd-c  serial SN-3  port 1-3" + kWritten,
             "^3 configured: 3 written, 0 unchanged, 0 failed$"},
     .after = {{"0x20", 1}, {"0x20", 1}, {"0x20", 1}}},
    // Attached all the while: configured once, however long the run waits.
    {.name = "stays_attached_configured_once",
     .bus = Bus({Keyboard("hid#kbd-a", "0x20")}),
     .args = Watch({"--timeout", "0.8"}),
     .out = {"^OK    1  hid#kbd-a  ZL-A1 Linux \\(0x20\\)  unchanged$",
             "^1 configured: 0 written, 1 unchanged, 0 failed$"},
     .after = {{"0x20", 0}}},
    {.name = "failure_among_successes",
     .bus = Bus({Keyboard("hid#kbd-a"), Failing(Keyboard("hid#kbd-b"), "HidD_GetFeature", 31), Keyboard("hid#kbd-c")}),
     .args = Watch({"--count", "3"}),
     .status = 1,
     // The failure ends first, after its first read.
     .out = {"^FAIL  1  hid#kbd-b  error: the answer to the read request did not come: .*  "
             "reached: read only, nothing written$",
             "^OK    [23]  hid#kbd-[ac]" + kWritten, "^OK    [23]  hid#kbd-[ac]" + kWritten, "^failed: hid#kbd-b$",
             "^3 configured: 2 written, 0 unchanged, 1 failed$"},
     .after = {{"0x20", 1}, {"0x45", 0}, {"0x20", 1}}},
    // Gone after its first read, as the write goes out: reported with what may have reached it,
    // and the other one goes on.
    {.name = "unplugged_in_the_middle",
     .bus = Bus({Timed(Keyboard("hid#kbd-a"), std::nullopt, 150), Timed(Keyboard("hid#kbd-b"), 100)}),
     .args = Watch({"--count", "2"}),
     .status = 1,
     .out = {"^FAIL  1  hid#kbd-a  error: the write may have reached the keyboard; .*  "
             "reached: write sent, not verified$",
             "^OK    2  hid#kbd-b" + kWritten, "^failed: hid#kbd-a$", "^2 configured: 1 written, 0 unchanged, 1 failed$"},
     .after = {{"0x45", 0}, {"0x20", 1}}},
    {.name = "count_stops_the_run",
     .bus = Bus({Keyboard("hid#kbd-a"), Timed(Keyboard("hid#kbd-b"), 2000)}),
     .args = Watch({"--count", "1"}),
     .out = {"^OK    1  hid#kbd-a" + kWritten, "^1 configured: 1 written, 0 unchanged, 0 failed$"},
     .after = {{"0x20", 1}, {"0x45", 0}}},
    {.name = "timeout_with_none",
     .bus = Bus({Mouse("hid#mouse-1")}),
     .args = Watch({"--timeout", "0.3"}),
     .status = 3,
     .out = {"^0 configured: 0 written, 0 unchanged, 0 failed$"}},
    // Not accessible: reported once, with the reason, not tried again and again.
    {.name = "refused_open_reported_once",
     .bus = Bus({Failing(Keyboard("hid#kbd-a"), "CreateFileA", 5), Keyboard("hid#kbd-b")}),
     .args = Watch({"--timeout", "0.5"}),
     .status = 1,
     .out = {kOpenRefusedOrWritten, kOpenRefusedOrWritten, "^failed: hid#kbd-a$",
             "^2 configured: 1 written, 0 unchanged, 1 failed$"},
     .after = {{"0x45", 0}, {"0x20", 1}}},
    // Not knowing what is attached is a failure at once, not a wait for the timeout of an empty bus.
    {.name = "listing_fails_at_start",
     .bus = UnlistedBus(),
     .args = Watch({"--timeout", "600"}),
     .status = 1,
     .out = {"^0 configured: 0 written, 0 unchanged, 0 failed$"},
     .after = {{"0x45", 0}}},
    {.name = "listing_fails_at_start_json",
     .bus = UnlistedBus(),
     .args = Watch({"--timeout", "600", "--json"}),
     .status = 1,
     .out = {"^\\{.*\"failed\":0.*\"error\":\"the HID interfaces could not be listed: SetupDiGetClassDevsA failed: "
             "The data is invalid\\.\"\\}$"},
     .after = {{"0x45", 0}}},
    // Only --count ends the run: not a search that took longer than the retry it planned.
    {.name = "slow_bus_refused_open_granted_later",
     .bus = SlowKernelBus(Bus({Keyboard("hid#kbd-a"), Timed(Granted(Keyboard("hid#kbd-b"), 400), 200)})),
     .args = Watch({"--count", "2"}),
     .out = {"^OK    1  hid#kbd-a" + kWritten, "^OK    2  hid#kbd-b" + kWritten,
             "^2 configured: 2 written, 0 unchanged, 0 failed$"},
     .after = {{"0x20", 1}, {"0x20", 1}}},
    // An open still being retried is waited for past --timeout.
    {.name = "timeout_waits_for_an_open_being_retried",
     .bus = SlowKernelBus(Bus({Timed(Granted(Keyboard("hid#kbd-a"), 600), 300)})),
     .args = Watch({"--timeout", "0.4"}),
     .out = {"^OK    1  hid#kbd-a" + kWritten, "^1 configured: 1 written, 0 unchanged, 0 failed$"},
     .after = {{"0x20", 1}}},
};
// clang-format on

class CtlWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(CtlWatch, ConfiguresWhatArrivesAndEndsAsAsked) {
    const WatchCase& c = GetParam();
    const BusFolder folder(c.bus);
    const CtlRun run = folder.Run(c.args);
    EXPECT_EQ(run.status, c.status) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), c.out.size()) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(Searches(lines[i], c.out[i])) << "line " << i << ": " << lines[i];
    EXPECT_EQ(run.out.find_first_of("\a\x1b\r"), std::string::npos) << "no control characters into a file";
    const Json bus = folder.Bus();
    for (std::size_t i = 0; i < c.after.size(); ++i) {
        const Json& kb = bus["interfaces"][i]["keyboard"];
        EXPECT_EQ(kb.value("config", ""), c.after[i].first) << "interface " << i;
        EXPECT_EQ(kb.value("writes", -1), c.after[i].second) << "interface " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CtlWatch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WatchCase>& param) { return param.param.name; });

// With udevd, a node's event comes once its rules have run, while another keyboard's search
// already finds it, still refused: a hub of 4 and a burst of 20 whose rules finish one after
// another, and a node udevd is still busy with at the start. Each is configured once, none is
// reported refused.
TEST(CtlWatch, UnderUdevdEachNodeWaitsForItsOwnEvent) {
    const struct {
        const char* name;
        int keyboards;
        std::optional<int> arrives;  // none: attached at the start
        int apart;                   // between arrivals
    } cases[] = {{.name = "hub_of_4", .keyboards = 4, .arrives = 200, .apart = 0},
                 {.name = "burst_of_20", .keyboards = 20, .arrives = 200, .apart = 15},
                 {.name = "busy_at_start", .keyboards = 2, .arrives = std::nullopt, .apart = 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json bus = Bus({});
        bus["arrivalEvents"] = "udev";
        for (int i = 0; i < c.keyboards; ++i) {
            Json keyboard = Granted(Keyboard("hid#kbd-" + std::to_string(i)), 40 + 30 * i);
            if (c.arrives) keyboard = Timed(keyboard, *c.arrives + c.apart * i);
            bus["interfaces"].push_back(keyboard);
        }
        const BusFolder folder(bus);
        const CtlRun run = folder.Run(Watch({"--count", std::to_string(c.keyboards)}));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.keyboards) + 1) << run.out;
        for (int i = 0; i < c.keyboards; ++i) EXPECT_EQ(lines[i].rfind("OK ", 0), 0u) << lines[i];
        const Json after = folder.Bus();
        for (int i = 0; i < c.keyboards; ++i)
            EXPECT_EQ(after["interfaces"][i]["keyboard"]["writes"], 1) << "keyboard " << i;
    }
}

// At a terminal (a pseudo-terminal made by script(1)): a banner naming the target and the
// record, OK and FAIL in colour unless NO_COLOR is set, every line within the screen's width
// with a failure's reason before its remedy, a status line redrawn in place, and the failed
// serials before the summary. Into a file none of it but the failed serials.
TEST(CtlWatch, AtATerminalAPersonReadsItAtAGlance) {
    const BusFolder folder(
        Bus({Unit("hid#kbd-a", "SN-1", "1-1"), Failing(Unit("hid#kbd-b", "SN-2", "1-2"), "HidD_GetFeature", 31)}));
    const std::string record = folder.File("bench.csv").string();
    for (const bool noColour : {false, true}) {
        SCOPED_TRACE(noColour ? "NO_COLOR" : "colour");
        std::string command = Quoted(TESSARINCTL_SIM) + " --bus " + Quoted(folder.BusFile().string());
        for (const std::string& arg : Watch({"--count", "2", "--record", record})) command += " " + Quoted(arg);
        const std::string shell = std::string(noColour ? "NO_COLOR=1 " : "") + "script -qec " + Quoted(command) +
                                  " /dev/null >" + Quoted(folder.File("screen").string()) + " </dev/null";
        const int raw = std::system(shell.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 1) << "one keyboard failed";
        const std::string screen = ReadFile(folder.File("screen"));
        EXPECT_NE(screen.find("tessarinctl watch: ZL-A1 Linux (0x20) for each keyboard attached or plugged in\r\n"),
                  std::string::npos)
            << screen;
        EXPECT_NE(screen.find("  record: " + record + "\r\n"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("\x1b[32mOK\x1b[0m") != std::string::npos, !noColour) << screen;
        EXPECT_EQ(screen.find("\x1b[1;31mFAIL\x1b[0m") != std::string::npos, !noColour) << screen;
        EXPECT_NE(screen.find("2 done: 1 OK, 1 FAIL of 2  0 in progress  0:0"), std::string::npos) << screen;
        // What a person sees on each row: after the last carriage return, colour left out.
        std::vector<std::string> rows;
        for (const std::string& line : Lines(screen)) {
            std::string row = line.substr(line.find_last_of('\r', line.size() - 2) == std::string::npos
                                              ? 0
                                              : line.find_last_of('\r', line.size() - 2) + 1);
            row = Replaced(row, "\x1b\\[[0-9;]*[mK]|\r|\a", "");
            EXPECT_LE(row.size(), 100u) << row;
            rows.push_back(row);
        }
        const auto fail =
            std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("FAIL", 0) == 0; });
        ASSERT_NE(fail, rows.end()) << screen;
        EXPECT_EQ(fail->rfind("FAIL  ", 0), 0u);
        EXPECT_NE(fail->find("the answer to the read request did not come"), std::string::npos) << *fail;
        const auto remedy = std::find(fail, rows.end(), "           replug the keyboard and retry");
        EXPECT_NE(remedy, rows.end()) << screen;
        // The first run wrote the healthy keyboard; the second finds it unchanged.
        const auto summary = std::find_if(rows.begin(), rows.end(), [](const std::string& r) {
            return Matches(r, "2 configured: [01] written, [01] unchanged, 1 failed");
        });
        ASSERT_NE(summary, rows.end()) << screen;
        EXPECT_EQ(*(summary - 1), "failed: SN-2");
    }
}

// The keyboards' own transfer times show whether they were served side by side: each one's
// first transfer comes before any other one's last.
void ExpectServedSideBySide(const Json& bus, std::size_t keyboards) {
    // Starting values beyond the expected times, so the first keyboard replaces both.
    double latestFirst = 0, earliestLast = 1e12;
    for (std::size_t i = 0; i < keyboards; ++i) {
        const Json& times = bus["interfaces"][i]["keyboard"]["transfersAtMs"];
        // Guards front() and back() on an empty list. A failed ASSERT leaves only this helper, and
        // the calling test goes on. Three transfers end with the write sent, so a verified
        // keyboard needs at least a fourth.
        ASSERT_GE(times.size(), 4u) << "interface " << i;
        latestFirst = std::max(latestFirst, times.front().get<double>());
        earliestLast = std::min(earliestLast, times.back().get<double>());
        // Each keyboard's own transfers keep their settle delay apart.
        for (std::size_t t = 1; t < times.size(); ++t)
            EXPECT_GE(times[t].get<double>() - times[t - 1].get<double>(), 99.5) << "interface " << i;
    }
    // Runs of 100 to 400 ms and 110 to 410 ms give 110 < 400 and pass. One after the other, 100 to
    // 400 and 500 to 800, they give 500 against 400 and fail.
    EXPECT_LT(latestFirst, earliestLast) << bus.dump(2);
}

TEST(CtlWatch, FourArrivingTogetherAreServedSideBySide) {
    const BusFolder folder(Bus({Timed(Keyboard("hid#kbd-a"), 100), Timed(Keyboard("hid#kbd-b"), 100),
                                Timed(Keyboard("hid#kbd-c"), 100), Timed(Keyboard("hid#kbd-d"), 100)}));
    const CtlRun run = folder.Run(Watch({"--count", "4"}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectServedSideBySide(folder.Bus(), 4);
}

// A keyboard that does not answer is said to be waited for, once, and then fails; the other
// is configured all the same. Into a file, as into a pipe.
TEST(CtlWatch, ASilentKeyboardIsSaidToBeWaitedForOnce) {
    Json silent = Unit("hid#kbd-silent", "SN-S", "1-2");
    silent["keyboard"]["silentForMs"] = 1200;
    const BusFolder folder(Bus({Unit("hid#kbd-a", "SN-A", "1-1"), silent}));
    const CtlRun run = folder.Run(Watch({"--count", "2"}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    const auto at = [&](const std::string& pattern) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (Searches(lines[i], pattern)) found.push_back(i);
        return found;
    };
    const auto waiting = at("^hid#kbd-silent \\(serial SN-S\\): no answer yet, waiting up to 5 s$");
    const auto failed = at("^FAIL  [12]  hid#kbd-silent .*its send failed: The semaphore timeout period has expired");
    ASSERT_EQ(waiting.size(), 1u) << run.out;
    ASSERT_EQ(failed.size(), 1u) << run.out;
    EXPECT_LT(waiting[0], failed[0]);
    EXPECT_EQ(at("^OK    [12]  hid#kbd-a ").size(), 1u) << run.out;
    EXPECT_TRUE(at("no answer yet").size() == 1) << "only the silent one waited that long: " << run.out;
}

// Unlike watch, which numbers keyboards as they finish, write --all has to list them in the order
// found, even though they are served at the same time.
TEST(CtlWriteAll, KeyboardsAreServedSideBySideAndListedInTheSearchsOrder) {
    const BusFolder folder(Bus({Keyboard("hid#kbd-a"), Keyboard("hid#kbd-b"), Keyboard("hid#kbd-c")}));
    const CtlRun run = folder.Run({"write", "--all", "--json", "--model", "ZL-A1", "--host", "linux"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectServedSideBySide(folder.Bus(), 3);
    // Here the whole output is one JSON document; watch --json prints one object per line instead.
    const Json printed = Json::parse(run.out);
    ASSERT_EQ(printed["keyboards"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(printed["keyboards"][i]["path"], std::string("hid#kbd-") + char('a' + i));
}

TEST(CtlWatch, JsonLinesAndTheRecordNameEveryUnit) {
    const BusFolder folder(Bus({Unit("hid#kbd-a", "SN-1", "1-1"), Timed(Unit("hid#kbd-b", "SN-\"2\"", "1-2"), 200)}));
    const std::string record = folder.File("bench.csv").string();
    const CtlRun run = folder.Run(Watch({"--count", "2", "--json", "--record", record}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    for (std::size_t i = 0; i < 2; ++i) {
        const Json k = Json::parse(lines[i]);
        EXPECT_EQ(k["number"], i + 1);
        EXPECT_EQ(k["result"], "OK");
        EXPECT_EQ(k["config"], "0x20");
        EXPECT_EQ(k["changed"], true);
        EXPECT_EQ(k["verified"], true);
        EXPECT_EQ(k["before"]["config"], "0x45");
        EXPECT_EQ(k["port"], i == 0 ? "1-1" : "1-2");
        EXPECT_TRUE(Matches(k["time"].get<std::string>(), "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")) << k["time"];
    }
    const Json summary = Json::parse(lines[2]);
    EXPECT_EQ(summary["schemaVersion"], 1);
    EXPECT_EQ(summary["configured"], 2);
    EXPECT_EQ(summary["written"], 2);
    EXPECT_EQ(summary["failed"], 0);

    const std::string csv = ReadFile(record);
    const std::string row =
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ,[^,]*,(SN-1|\"SN-\"\"2\"\"\"),\"=\"\"1-[12]\"\"\",0x[0-9A-F]{4},"
        "0x4000,0x0100,ZL-.* \\(0x45\\),ZL-A1 Linux \\(0x20\\),OK,,\"=\"\"1\\.0\\.0\"\"\",ZL-A1 Linux "
        "\\(0x20\\),yes\r$";
    const std::vector<std::string> rows = Lines(csv);
    ASSERT_EQ(rows.size(), 3u) << csv;
    EXPECT_EQ(rows[0].rfind("time,host,serial,port,", 0), 0u) << rows[0];
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_TRUE(Matches(rows[i], row)) << rows[i];
}

// A storm of other makers' devices coming and going costs no search: the log holds the search
// at the start and the one the second keyboard's arrival made, whatever else arrived.
TEST(CtlWatch, OtherDevicesArrivingCostNoSearch) {
    Json bus = Bus({Keyboard("hid#kbd-a")});
    for (int k = 0; k < 40; ++k)
        bus["interfaces"].push_back(Timed(Mouse("hid#mouse-" + std::to_string(k)), 20 + 10 * k, 60 + 10 * k));
    bus["interfaces"].push_back(Timed(Keyboard("hid#kbd-b"), 600));
    const BusFolder folder(bus);
    const std::string log = folder.File("run.log").string();
    const CtlRun run = folder.Run(Watch({"--count", "2", "--log", log}));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string text = ReadFile(log);
    std::size_t searches = 0;
    for (auto at = text.find("\nGetHidGuid\n"); at != std::string::npos; at = text.find("\nGetHidGuid\n", at + 1))
        ++searches;
    EXPECT_EQ(searches, 2u) << text.size() << " bytes of log";
}

// A record that cannot take a row (a file size limit stands in for a full disk): the rows are
// taken back, the keyboards in progress finish, no further one is configured, and the run
// ends by itself with status 1 and one line why.
TEST(CtlWatch, ARecordThatFailsStopsTheBench) {
    constexpr int kLimit = 1 << 16;
    const BusFolder folder(Bus({Keyboard("hid#kbd-a"), Keyboard("hid#kbd-b"), Timed(Keyboard("hid#kbd-c"), 3000)}));
    const std::string record = folder.File("bench.csv").string();
    const std::string before = std::string(kLimit - 40, '#') + "\r\n";
    std::ofstream(record, std::ios::binary) << before;
    const CtlRun run =
        folder.Run(Watch({"--record", record}), "", "", "prlimit --fsize=" + std::to_string(kLimit) + " -- ");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Matches(run.err,
                        "tessarinctl: the record could not be written to .*bench\\.csv: "
                        "cannot be written: File too large; no further keyboard is configured\n"))
        << run.err;
    EXPECT_EQ(ReadFile(record), before) << "no partial row is left";
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[2], "2 configured: 2 written, 0 unchanged, 0 failed");
    const Json bus = folder.Bus();
    EXPECT_EQ(bus["interfaces"][0]["keyboard"]["writes"], 1);
    EXPECT_EQ(bus["interfaces"][1]["keyboard"]["writes"], 1);
    EXPECT_EQ(bus["interfaces"][2]["keyboard"]["writes"], 0) << "no keyboard after the record failed";
}

// Ctrl+C while a keyboard's write settles: it finishes that transfer's delay, starts no other,
// says what reached it, and the run ends with the signal's status after its summary; the
// keyboard's JSON has the signal's status and an error.
TEST(CtlWatch, ASignalLetsTheKeyboardInProgressFinishItsTransfer) {
    for (const bool json : {false, true}) {
        const BusFolder folder(Bus({Keyboard("hid#kbd-a"), Timed(Keyboard("hid#kbd-b"), 20000)}));
        const std::string log = folder.File("run.log").string();
        const std::string command =
            Quoted(TESSARINCTL_SIM) + " --bus " + Quoted(folder.BusFile().string()) +
            " watch --model ZL-A1 --host Linux --log " + Quoted(log) + (json ? " --json" : "") + " >" +
            Quoted(folder.File("out").string()) + " 2>" + Quoted(folder.File("err").string()) +
            " & p=$!; i=0; while [ $i -lt 1000 ]; do n=$(grep -c 'Feature Report Data:' " + Quoted(log) +
            " 2>/dev/null); [ \"${n:-0}\" -ge 3 ] && break; sleep 0.01; i=$((i+1)); " + "done; kill -INT $p; wait $p";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 130);
        const std::string out = ReadFile(folder.File("out"));
        if (json) {
            const std::vector<std::string> lines = Lines(out);
            ASSERT_EQ(lines.size(), 2u) << out;
            const Json keyboard = Json::parse(lines[0]);
            EXPECT_EQ(keyboard["result"], "FAIL");
            EXPECT_EQ(keyboard["status"], 130);
            EXPECT_EQ(keyboard["error"], "interrupted: write sent, not verified");
            EXPECT_EQ(keyboard["interrupted"], true);
            EXPECT_EQ(keyboard["reached"], "write sent, not verified");
            EXPECT_EQ(Json::parse(lines[1])["interrupted"], true);
        } else {
            EXPECT_EQ(out,
                      "FAIL  1  hid#kbd-a  interrupted: write sent, not verified\n"
                      "failed: hid#kbd-a\n"
                      "1 configured: 0 written, 0 unchanged, 1 failed\n");
        }
        const Json kb = folder.Bus()["interfaces"][0]["keyboard"];
        EXPECT_EQ(kb["writes"], 1);
        EXPECT_EQ(kb["transfersAtMs"].size(), 3u) << "no verify after the signal";
    }
}

}  // namespace
}  // namespace tessarin::ctltest
