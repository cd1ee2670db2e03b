// tessarinctl-sim --bus FILE ARGS...: tessarinctl on a simulated HID bus described by FILE (the
// "interfaces" of a scenario, with their faults). Each keyboard's stored configuration and
// its count of write requests go back into FILE, so that separate runs see one bus; runs at the
// same time take turns, each holding the bus from reading it to writing it back.
#include <chrono>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli/config_names.h"
#include "app/command_line/argument_reader.h"
#include "bus_file.h"
#include "app/cli/tessarinctl.h"
#include "app/unicode_arguments.h"
#include "device/device_operations.h"
#include "device/sim/sim_bus.h"
#include "device/sim/sim_lock.h"
#include "scenario_file.h"

namespace {

using Json = nlohmann::ordered_json;
constexpr const char* kProgram = "tessarinctl-sim";

// Writes the keyboards' state into the bus file, with the times of this run's feature
// transfers to each one (milliseconds from the bus's loading), by which tests tell keyboards
// served side by side from ones served in turn; the reason when it cannot.
bool SaveBus(const std::string& file, std::chrono::steady_clock::time_point loaded, std::string& problem) {
    std::stringstream text;
    {
        // Closed before the rename: Windows replaces no file that is open.
        std::ifstream in(tessarin::PathFromUtf8(file), std::ios::binary);
        text << in.rdbuf();
    }
    Json root = Json::parse(text.str(), nullptr, false);
    if (root.is_discarded() || !root.contains("interfaces") || !root["interfaces"].is_array()) {
        problem = "it holds no \"interfaces\" list";
        return false;
    }
    for (const tessarin::sim::KeyboardState& keyboard : tessarin::sim::Bus::Current().Keyboards()) {
        if (keyboard.interface < 0 || static_cast<std::size_t>(keyboard.interface) >= root["interfaces"].size()) {
            problem = "it no longer holds interface " + std::to_string(keyboard.interface);
            return false;
        }
        Json& described = root["interfaces"][static_cast<std::size_t>(keyboard.interface)]["keyboard"];
        described["config"] = tessarin::cli::ConfigHex(keyboard.config);
        described["writes"] = keyboard.writes;
        Json times = Json::array();
        for (const tessarin::sim::FeatureReportRecord& transfer : tessarin::sim::Bus::Current().FeatureReports())
            if (transfer.interface == keyboard.interface)
                times.push_back(std::chrono::duration<double, std::milli>(transfer.at - loaded).count());
        described["transfersAtMs"] = std::move(times);
    }
    // A run that changed nothing (no transfer, no keyboard) leaves the file as it was.
    const std::string updated = root.dump(2) + "\n";
    if (updated == text.str()) return true;
    return tessarin::ReplaceContents(file, updated, problem);
}

// Its own option comes first; the rest of the line is tessarinctl's.
constexpr tessarin::command_line::Option kOptions[] = {{"--bus", "", "FILE", "", 0}};

int Run(int argc, char** argv) {
    using namespace tessarin;
    const command_line::ReadArguments read = command_line::Read({kOptions, {}, 0, true}, Utf8Arguments(argc, argv));
    if (!read.error.empty() || !read.Has(0)) {
        std::cerr << kProgram << ": " << (read.error.empty() ? "no bus given" : read.error)
                  << "; usage: tessarinctl-sim --bus FILE [tessarinctl ARGUMENTS...]\n";
        return cli::kUsage;
    }
    const std::string busFile = read.Find(0)->value;
    const std::vector<std::string>& args = read.rest;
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
    const auto loaded = std::chrono::steady_clock::now();
    sim::Bus::Current().Reset(bus->bus);
    // Runs on one bus file share its keyboards, so they lock them across processes.
    sim::SetKeyboardLockFile(busFile);
    const int status = cli::RunTessarinctl(args, ApiSystemLookup(), std::cout, std::cerr);
    std::cout.flush();
    std::string problem;
    if (!SaveBus(busFile, loaded, problem)) {
        std::cerr << kProgram << ": the bus could not be written back to " << busFile << ": " << problem << "\n";
        return status == cli::kSuccess ? cli::kKeyboardFailed : status;
    }
    return status;
}
}  // namespace

int main(int argc, char** argv) {
    // A bus file that the reader took but the writer cannot (text that is no UTF-8, say) ends
    // the run with its reason rather than with an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << error.what() << "\n";
        return tessarin::cli::kUsage;
    }
}
