// tessarin-sim: the window against the simulated bus (the demo), or a scenario run on it with
// a transcript on stdout (--run). The tests and QA reproduce device setups and faults with it.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line/argument_reader.h"
#include "text/quoted_text.h"
#include "app/headless/headless_session.h"
#include "demo_bus.h"
#include "device/device_operations.h"
#include "device/target_identity.h"
#include "scenario_file.h"
#include "sim_bus_hooks.h"

#ifdef TESSARIN_HAVE_QT
#include "app/qt/qt_session.h"
#endif
#ifdef TESSARIN_HAVE_WIN32_UI
#include "app/win32/win32_session.h"
#endif

namespace {

using namespace tessarin;

const char* Toolkits() {
    // Adjacent literals are joined by the compiler, so a build with Qt alone gives "headless|qt".
    // The text serves both as usage help and as the list that main checks a toolkit name against,
    // so the names must match those compared in Run.
    return "headless"
#ifdef TESSARIN_HAVE_QT
           "|qt"
#endif
#ifdef TESSARIN_HAVE_WIN32_UI
           "|win32"
#endif
        ;
}

// Returns the exit code so that a caller can print the problem and leave in one statement.
int Usage(const std::string& problem) {
    std::cerr << "tessarin-sim: " << problem << "; usage: tessarin-sim [--run SCENARIO.json [--toolkit " << Toolkits()
              << "]]\n";
    return kBadInput;
}

int Demo([[maybe_unused]] int& argc, [[maybe_unused]] char** argv) {
    // The bus is filled before the window is created, so the window finds the demo devices when it
    // loads.
    sim::Bus::Current().Reset(DemoBus());
#if defined(TESSARIN_HAVE_WIN32_UI)
    // In a build with both toolkits the Win32 window is the one shown.
    return RunWin32Window(ApiSystemLookup());
#elif defined(TESSARIN_HAVE_QT)
    // Without a display it says so in one line.
    return RunQtWindow(argc, argv, ApiSystemLookup(), "run a scenario headless with tessarin-sim --run SCENARIO.json");
#else
    std::cerr << "tessarin-sim: this build has no Qt window; run a scenario headless with "
                 "tessarin-sim --run SCENARIO.json\n";
    return 1;
#endif
}

int Run(const std::string& file, const std::string& toolkit, [[maybe_unused]] int& argc, [[maybe_unused]] char** argv) {
    const auto loaded = LoadScenarioFile(file, "tessarin-sim");
    if (!loaded) return kBadInput;
    const Scenario& scenario = *loaded;

    SimBusHooks hooks;
    RunResult result;
    // The preprocessor adds branches to this one if chain. main has already checked the name, so
    // one of them matches; with no match, result would stay empty and be finished as if a run had
    // taken place.
    if (toolkit == "headless") {
        HeadlessSession session(ApiSystemLookup());
        result = RunScenario(scenario, session, &hooks);
    }
#ifdef TESSARIN_HAVE_QT
    else if (toolkit == "qt") {
        // Declared before the session so that it is destroyed after it.
        QtToolkit qt(argc, argv);
        auto session = qt.MakeSession(ApiSystemLookup());
        result = RunScenario(scenario, *session, &hooks);
    }
#endif
#ifdef TESSARIN_HAVE_WIN32_UI
    else if (toolkit == "win32") {
        auto session = MakeWin32Session(ApiSystemLookup());
        result = RunScenario(scenario, *session, &hooks);
    }
#endif
    // The scenarios show error boxes on purpose: the transcript says what happened.
    return FinishRun(result, BoxStatus::Ignored);
}

// The enumerators follow the order of the rows in kOptions; a new option needs the same position
// in both.
enum { kRun, kToolkit, kHelp, kVersion };
// clang-format off
constexpr command_line::Option kOptions[] = {
    {"--run", "", "SCENARIO.json", "", 0},
    {"--toolkit", "", "NAME", "", 0},
    {"--help", "-h", "", "", 0},
    {"--version", "-V", "", "", 0},
};
// clang-format on

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Demo(argc, argv);

    const command_line::ReadArguments read = command_line::Read({kOptions, {}, 0, false}, args);
    // Errors come before help and version, so --help beside an argument that cannot be read still
    // ends with the usage error.
    if (!read.error.empty()) return Usage(read.error);
    if (read.Has(kHelp)) {
        std::cout << "usage: tessarin-sim [--run SCENARIO.json [--toolkit " << Toolkits() << "]]\n"
                  << "       tessarin-sim --version\n"
                  << "  with no argument: the window against a demo bus\n"
                  << "  exit status of --run: 0 the scenario ran (its error boxes are in the transcript),\n"
                  << "  2 a bad file or bad arguments\n";
        return 0;
    }
    if (read.Has(kVersion)) {
        std::cout << VersionText("tessarin-sim");
        return 0;
    }
    // Arguments are present, and help and version are dealt with, so --toolkit is the one option
    // left that can stand here without --run.
    if (!read.Has(kRun)) return Usage("--toolkit needs --run");
    const std::string file = read.Find(kRun)->value;
    const std::string toolkit = read.Has(kToolkit) ? read.Find(kToolkit)->value : "headless";
    // Tested ahead of the general check, so that a known toolkit this build lacks gets a more
    // helpful message than an unknown name.
    if (toolkit == "qt" && std::string(Toolkits()).find("qt") == std::string::npos) {
        std::cerr << "tessarin-sim: this build has no Qt window; use --toolkit headless\n";
        return kBadInput;
    }
    // The bars make a part of a name fail: "head" is looked up as "|head|", which "|headless|"
    // does not contain. An empty name becomes "||" and is refused too.
    const std::string known = std::string("|") + Toolkits() + "|";
    if (known.find("|" + toolkit + "|") == std::string::npos) return Usage("unknown toolkit " + QuotedText(toolkit));
    return Run(file, toolkit, argc, argv);
}
