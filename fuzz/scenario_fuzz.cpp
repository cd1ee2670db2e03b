// Feeds arbitrary text to the scenario reader and runs what it accepts on the simulated bus
// through the headless window: no input may crash, hang or read out of bounds, a refusal is
// one line, and whatever the bus does, the program keeps the platform's contract (no
// violation) and leaves no handle open.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/headless/headless_session.h"
#include "device/device_operations.h"
#include "scenario.h"
#include "scenario_runner.h"
#include "sim_bus_hooks.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tessarin::Scenario scenario;
    try {
        scenario = tessarin::ParseScenario(text, "fuzz.json");
    } catch (const tessarin::ScenarioError& error) {
        if (std::string_view(error.what()).find('\n') != std::string_view::npos) Broken("a refusal of two lines");
        return 0;
    }
    tessarin::SimBusHooks hooks;
    tessarin::HeadlessSession session(tessarin::ApiSystemLookup());
    const tessarin::RunResult result = tessarin::RunScenario(scenario, session, &hooks);
    if (!result.error.empty()) return 0;
    if (!result.transcript.bus) Broken("a run on the bus without the bus's record");
    for (const std::string& violation : result.transcript.bus->violations) Broken("violation: " + violation);
    if (result.transcript.bus->openHandles != 0) Broken("a handle left open");
    (void)tessarin::TranscriptJson(result.transcript);
    return 0;
}
