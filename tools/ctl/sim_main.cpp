// tessarinctl-sim --bus FILE ARGS...: tessarinctl on a simulated HID bus described by FILE (the
// "interfaces" of a scenario, with their faults). Each keyboard's stored configuration and
// its count of write requests go back into FILE, so that separate runs see one bus; runs at the
// same time take turns, each holding the bus from reading it to writing it back.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli/config_names.h"
#include "bus_file.h"
#include "app/cli/tessarinctl.h"
#include "device/device_operations.h"
#include "device/sim/sim_bus.h"
#include "scenario_file.h"

namespace {

using Json = nlohmann::ordered_json;
constexpr const char* kProgram = "tessarinctl-sim";

// Writes the keyboards' state into the bus file; the reason when it cannot.
bool SaveBus(const std::string& file, std::string& problem) {
    std::stringstream text;
    {
        // Closed before the rename: Windows replaces no file that is open.
        std::ifstream in(file, std::ios::binary);
        text << in.rdbuf();
    }
    Json root = Json::parse(text.str(), nullptr, false);
    if (root.is_discarded() || !root.contains("interfaces")) {
        problem = "it holds no \"interfaces\" list";
        return false;
    }
    for (const tessarin::sim::KeyboardState& keyboard : tessarin::sim::Bus::Current().Keyboards()) {
        Json& described = root["interfaces"][static_cast<std::size_t>(keyboard.interface)]["keyboard"];
        described["config"] = tessarin::cli::ConfigHex(keyboard.config);
        described["writes"] = keyboard.writes;
    }
    return tessarin::ReplaceContents(file, root.dump(2) + "\n", problem);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessarin;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string busFile;
    if (!args.empty() && args[0].rfind("--bus=", 0) == 0) {
        busFile = args[0].substr(6);
        args.erase(args.begin());
    } else if (args.size() >= 2 && args[0] == "--bus") {
        busFile = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (busFile.empty()) {
        std::cerr << kProgram << ": no bus given; usage: tessarinctl-sim --bus FILE [tessarinctl ARGUMENTS...]\n";
        return cli::kUsage;
    }
    const BusFileLock lock(busFile);
    if (!lock.Problem().empty()) {
        std::cerr << kProgram << ": the bus " << busFile << " cannot be shared: " << lock.Problem() << "\n";
        return cli::kUsage;
    }
    const auto bus = LoadScenarioFile(busFile, kProgram);
    if (!bus) return cli::kUsage;
    if (!bus->actions.empty()) {
        std::cerr << busFile << ": actions: a bus file describes interfaces only\n";
        return cli::kUsage;
    }
    sim::Bus::Current().Reset(bus->bus);
    const int status = cli::RunTessarinctl(args, ApiSystemLookup(), std::cout, std::cerr);
    std::cout.flush();
    std::string problem;
    if (!SaveBus(busFile, problem)) {
        std::cerr << kProgram << ": the bus could not be written back to " << busFile << ": " << problem << "\n";
        return status == cli::kSuccess ? cli::kKeyboardFailed : status;
    }
    return status;
}
