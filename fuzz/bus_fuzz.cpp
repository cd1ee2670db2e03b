// Feeds arbitrary text to the bus reader of tessarinctl-sim and runs `tessarinctl scan` on
// what it accepts (scan opens every interface and reads its capabilities, and unlike the
// other verbs waits for no settle delay): no crash, a status of the tool's, valid JSON, no
// violation of the platform's contract, and nothing left held.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/cli/tessarinctl.h"
#include "device/device_operations.h"
#include "device/sim/sim_bus.h"
#include "scenario.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

void Scan(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = tessarin::cli::RunTessarinctl(args, tessarin::ApiSystemLookup(), out, err);
    if (status < 0 || status > 5) Broken("status " + std::to_string(status));
    if (args.size() > 1 && status == 0 && !nlohmann::json::accept(out.str())) Broken("scan --json: not JSON");
    const tessarin::sim::Bus& bus = tessarin::sim::Bus::Current();
    for (const std::string& violation : bus.Violations()) Broken("violation: " + violation);
    if (bus.OpenHandles() != 0 || bus.OpenSets() != 0 || bus.HeldPreparsedData() != 0) Broken("left held");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tessarin::Scenario bus;
    try {
        bus = tessarin::ParseScenario(text, "bus.json");
    } catch (const tessarin::ScenarioError&) {
        return 0;
    }
    // tessarinctl-sim refuses a bus with actions.
    if (!bus.actions.empty()) return 0;
    tessarin::sim::Bus::Current().Reset(bus.bus);
    Scan({"scan"});
    tessarin::sim::Bus::Current().Reset(bus.bus);
    Scan({"scan", "--json"});
    return 0;
}
