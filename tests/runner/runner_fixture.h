// What the runner's tests share: a scenario run on the simulated bus through the headless
// window, and the scenario folder of tests/data.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/headless/headless_session.h"
#include "device/device_operations.h"
#include "scenario_runner.h"
#include "sim_bus_hooks.h"

namespace tessarin::test {

inline std::filesystem::path ScenarioDir() { return TESSARIN_SCENARIO_DIR; }

inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline RunResult RunOnSimBus(const Scenario& scenario) {
    SimBusHooks hooks;
    HeadlessSession session(ApiSystemLookup());
    return RunScenario(scenario, session, &hooks);
}

inline RunResult RunOnSimBus(std::string_view json, std::string_view name = "test.json") {
    return RunOnSimBus(ParseScenario(json, name));
}

}  // namespace tessarin::test
