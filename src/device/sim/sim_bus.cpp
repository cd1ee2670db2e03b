// The simulated bus's set-up and records: what a scenario or a test configures before the
// program runs and reads back afterwards.
#include <utility>

#include "device/sim/bus_state.h"

namespace tessarin::sim {

namespace {

// The English texts of the codes this platform's calls leave.
const std::pair<api::DWORD, const char*> kSystemMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {13, "The data is invalid.\r\n"},
    {31, "A device attached to the system is not functioning.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {259, "No more data is available.\r\n"},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {1167, "The device is not connected.\r\n"},
    {1784, "The supplied user buffer is not valid for the requested operation.\r\n"},
};

std::optional<std::size_t> FunctionIndex(std::string_view name) {
    for (std::size_t i = 0; i < kPlatformFunctionNames.size(); ++i)
        if (kPlatformFunctionNames[i] == name) return i;
    return std::nullopt;
}

detail::FaultTable ToFaultTable(const std::map<std::string, Fault>& faults) {
    detail::FaultTable table;
    for (const auto& [name, fault] : faults)
        if (auto index = FunctionIndex(name)) table[*index] = fault;
    return table;
}

}  // namespace

namespace detail {

BusState& State() {
    static BusState state;
    return state;
}

api::DWORD& LastErrorSlot() {
    thread_local api::DWORD lastError = 0;
    return lastError;
}

void BusState::Reset(BusSpec plan) {
    // A fresh state gives the containers' memory back, not just their elements.
    *this = BusState{};
    busFaults = ToFaultTable(plan.fail);
    // Windows' own exceptions: these two leave the value alone when they succeed.
    keepLastError[static_cast<std::size_t>(Fn::HidD_GetHidGuid)] = true;
    keepLastError[static_cast<std::size_t>(Fn::FormatMessageA)] = true;
    for (const std::string& name : plan.keepLastErrorOnSuccess)
        if (auto index = FunctionIndex(name)) keepLastError[*index] = true;
    for (const auto& [code, text] : kSystemMessages) messages.emplace(code, text);
    for (auto& [code, text] : plan.messages) messages[code] = std::move(text);
    interfaces.reserve(plan.interfaces.size());
    byPath.reserve(plan.interfaces.size());
    for (InterfaceSpec& interfaceSpec : plan.interfaces) Add(std::move(interfaceSpec));
    LastErrorSlot() = 0;
}

void BusState::Add(InterfaceSpec plan) {
    const int index = static_cast<int>(interfaces.size());
    Interface added;
    added.faults = ToFaultTable(plan.fail);
    if (plan.keyboard) {
        added.config = plan.keyboard->config;
        added.writes = plan.keyboard->writes;
    }
    byPath[plan.path].push_back(index);
    added.plan = std::move(plan);
    interfaces.push_back(std::move(added));
}

}  // namespace detail

Bus& Bus::Current() {
    static Bus bus;
    return bus;
}

void Bus::Reset(BusSpec plan) { detail::State().Reset(std::move(plan)); }

void Bus::Unplug(int index) {
    auto& interfaces = detail::State().interfaces;
    if (index < 0 || index >= static_cast<int>(interfaces.size())) return;
    interfaces[static_cast<std::size_t>(index)].present = false;
}

void Bus::Plug(InterfaceSpec plan) { detail::State().Add(std::move(plan)); }

int Bus::InterfaceCount() const { return static_cast<int>(detail::State().interfaces.size()); }

const std::vector<CallRecord>& Bus::Calls() const { return detail::State().calls; }

const std::vector<ClassDevsRequest>& Bus::ClassDevsRequests() const {
    return detail::State().classDevsRequests;
}

const std::vector<OpenRequest>& Bus::OpenRequests() const { return detail::State().openRequests; }

const std::vector<FeatureReportRecord>& Bus::FeatureReports() const {
    return detail::State().featureReports;
}

const std::vector<std::string>& Bus::Violations() const { return detail::State().violations; }

int Bus::OpenHandles() const { return detail::State().handles.Live(); }

int Bus::OpenSets() const { return detail::State().sets.Live(); }

int Bus::HeldPreparsedData() const { return detail::State().preparsed.Live(); }

std::vector<KeyboardState> Bus::Keyboards() const {
    std::vector<KeyboardState> keyboards;
    const auto& interfaces = detail::State().interfaces;
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        if (interfaces[i].plan.keyboard) keyboards.push_back({static_cast<int>(i), interfaces[i].config, interfaces[i].writes});
    return keyboards;
}

}  // namespace tessarin::sim
