// The simulated bus's set-up and records: what a scenario or a test configures before the
// program runs and reads back afterwards.
#include <algorithm>
#include <utility>

#include "device/sim/bus_state.h"

namespace tessarin::sim {

namespace {

// The English texts of the codes this platform's calls leave.
// clang-format off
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
    {121, "The semaphore timeout period has expired.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {259, "No more data is available.\r\n"},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {1167, "The device is not connected.\r\n"},
    {1784, "The supplied user buffer is not valid for the requested operation.\r\n"},
};
// clang-format on

std::optional<std::size_t> FunctionIndex(std::string_view name) {
    for (std::size_t i = 0; i < kPlatformFunctionNames.size(); ++i)
        if (kPlatformFunctionNames[i] == name) return i;
    return std::nullopt;
}

// Names are matched exactly, and one that is not in kPlatformFunctionNames is dropped without an
// error. The position in that list is the table index; since keepLastError is indexed both this
// way and by Fn, the enumerators and the names must keep the same order.
detail::FaultTable ToFaultTable(const std::map<std::string, Fault>& faults) {
    detail::FaultTable table;
    for (const auto& [name, fault] : faults)
        if (auto index = FunctionIndex(name)) table[*index] = fault;
    return table;
}

}  // namespace

namespace detail {

// Built on first use and kept for the life of the process. Reset assigns over this same object, so
// references to the state itself stay good while those to elements in its containers do not.
BusState& State() {
    static BusState state;
    return state;
}

std::mutex& BusMutex() {
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& SilenceEnds() {
    static std::condition_variable ends;
    return ends;
}

// Returned by reference so that callers can set the value as well as read it. Each thread has its
// own, starting at 0.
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
    loadedAt = std::chrono::steady_clock::now();
    for (Interface& device : interfaces) device.pluggedAt = loadedAt;
    arrivalEvents = plan.arrivalEvents;
    searchTakes = plan.searchTakes;
    keepRecords = plan.keepRecords;
    sets.KeepReleased(keepRecords);
    handles.KeepReleased(keepRecords);
    preparsed.KeepReleased(keepRecords);
    LastErrorSlot() = 0;
}

// The index must be valid here; Bus::Present checks it for outside callers. Arrival is inclusive
// and leaving exclusive: with arrivesAfter 50 ms and leavesAfter 200 ms the interface is absent at
// 49, present from 50 to 199 and gone at 200.
bool BusState::Present(int index) const {
    const Interface& device = interfaces[static_cast<std::size_t>(index)];
    // Most interfaces carry no times: no clock is read for them.
    if (!device.present || (!device.plan.arrivesAfter && !device.plan.leavesAfter)) return device.present;
    const auto age = std::chrono::steady_clock::now() - loadedAt;
    if (device.plan.arrivesAfter && age < *device.plan.arrivesAfter) return false;
    return !device.plan.leavesAfter || age < *device.plan.leavesAfter;
}

std::optional<std::chrono::milliseconds> BusState::AnnouncedAfter(const InterfaceSpec& plan) const {
    if (arrivalEvents != ArrivalEvents::Udev || !plan.grantedAfter) return plan.arrivesAfter;
    return plan.arrivesAfter.value_or(std::chrono::milliseconds(0)) + *plan.grantedAfter;
}

bool BusState::Granted(int index) const {
    const Interface& device = interfaces[static_cast<std::size_t>(index)];
    if (!device.plan.grantedAfter) return true;
    const auto arrived = device.pluggedAt + device.plan.arrivesAfter.value_or(std::chrono::milliseconds(0));
    return std::chrono::steady_clock::now() >= arrived + *device.plan.grantedAfter;
}

void BusState::Add(InterfaceSpec plan) {
    const int index = static_cast<int>(interfaces.size());
    Interface added;
    added.pluggedAt = std::chrono::steady_clock::now();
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

void Bus::Reset(BusSpec plan) {
    const std::lock_guard hold(detail::BusMutex());
    detail::State().Reset(std::move(plan));
}

void Bus::ReleaseSilence() {
    {
        const std::lock_guard hold(detail::BusMutex());
        ++detail::State().silenceReleased;
    }
    detail::SilenceEnds().notify_all();
}

void Bus::Unplug(int index) {
    const std::lock_guard hold(detail::BusMutex());
    detail::BusState& bus = detail::State();
    if (index < 0 || index >= static_cast<int>(bus.interfaces.size())) return;
    const auto now = std::chrono::steady_clock::now();
    if (bus.Present(index)) bus.changes.push_back({false, index, now});
    detail::Interface& device = bus.interfaces[static_cast<std::size_t>(index)];
    if (device.present) device.unpluggedAt = now;
    device.present = false;
}

void Bus::Plug(InterfaceSpec plan) {
    const std::lock_guard hold(detail::BusMutex());
    detail::BusState& bus = detail::State();
    bus.Add(std::move(plan));
    const int index = static_cast<int>(bus.interfaces.size()) - 1;
    if (bus.Present(index)) bus.changes.push_back({true, index, std::chrono::steady_clock::now()});
}

ArrivalEvents Bus::Events() const {
    const std::lock_guard hold(detail::BusMutex());
    return detail::State().arrivalEvents;
}

bool Bus::Granted(const std::string& path) const {
    const std::lock_guard hold(detail::BusMutex());
    const detail::BusState& bus = detail::State();
    const auto it = bus.byPath.find(path);
    if (it == bus.byPath.end()) return false;
    for (const int index : it->second)
        if (bus.Present(index)) return bus.Granted(index);
    return false;
}

int Bus::InterfaceCount() const {
    const std::lock_guard hold(detail::BusMutex());
    return static_cast<int>(detail::State().interfaces.size());
}

bool Bus::Present(int index) const {
    const std::lock_guard hold(detail::BusMutex());
    const detail::BusState& bus = detail::State();
    return index >= 0 && index < static_cast<int>(bus.interfaces.size()) && bus.Present(index);
}

std::vector<BusChange> Bus::Changes(std::chrono::steady_clock::time_point since,
                                    std::chrono::steady_clock::time_point until) const {
    const std::lock_guard hold(detail::BusMutex());
    const detail::BusState& bus = detail::State();
    std::vector<BusChange> found;
    auto within = [&](std::chrono::steady_clock::time_point at) { return at > since && at <= until; };
    for (std::size_t i = 0; i < bus.interfaces.size(); ++i) {
        const InterfaceSpec& plan = bus.interfaces[i].plan;
        const int index = static_cast<int>(i);
        // One that leaves before it arrives is never on the bus; a timed change after Unplug
        // took the interface away never happens.
        if (plan.arrivesAfter && plan.leavesAfter && *plan.leavesAfter <= *plan.arrivesAfter) continue;
        const auto unplugged = bus.interfaces[i].unpluggedAt.value_or(std::chrono::steady_clock::time_point::max());
        auto timed = [&](bool added, const std::optional<std::chrono::milliseconds>& after) {
            if (!after) return;
            const auto at = bus.loadedAt + *after;
            if (within(at) && at < unplugged) found.push_back({added, index, at});
        };
        timed(true, bus.AnnouncedAfter(plan));
        timed(false, plan.leavesAfter);
    }
    for (const BusChange& change : bus.changes)
        if (within(change.at)) found.push_back(change);
    std::stable_sort(found.begin(), found.end(), [](const BusChange& a, const BusChange& b) { return a.at < b.at; });
    return found;
}

std::optional<std::chrono::steady_clock::time_point> Bus::NextTimedChange(
    std::chrono::steady_clock::time_point since) const {
    const std::lock_guard hold(detail::BusMutex());
    const detail::BusState& bus = detail::State();
    std::optional<std::chrono::steady_clock::time_point> next;
    auto consider = [&](const std::optional<std::chrono::milliseconds>& after) {
        if (!after) return;
        const auto at = bus.loadedAt + *after;
        if (at > since && (!next || at < *next)) next = at;
    };
    for (const detail::Interface& device : bus.interfaces) {
        consider(bus.AnnouncedAfter(device.plan));
        consider(device.plan.leavesAfter);
    }
    return next;
}

const std::string& Bus::PathOf(int index) const {
    const std::lock_guard hold(detail::BusMutex());
    return detail::State().interfaces[static_cast<std::size_t>(index)].plan.path;
}

// This and the record getters below return the live lists, not copies: they grow as the run goes
// on, and Reset empties them.
const std::vector<CallRecord>& Bus::Calls() const { return detail::State().calls; }

const std::vector<ClassDevsRequest>& Bus::ClassDevsRequests() const { return detail::State().classDevsRequests; }

const std::vector<OpenRequest>& Bus::OpenRequests() const { return detail::State().openRequests; }

const std::vector<FeatureReportRecord>& Bus::FeatureReports() const { return detail::State().featureReports; }

const std::vector<std::string>& Bus::Violations() const { return detail::State().violations; }

int Bus::OpenHandles() const {
    const std::lock_guard hold(detail::BusMutex());
    return detail::State().handles.Live();
}

int Bus::OpenSets() const {
    const std::lock_guard hold(detail::BusMutex());
    return detail::State().sets.Live();
}

int Bus::HeldPreparsedData() const {
    const std::lock_guard hold(detail::BusMutex());
    return detail::State().preparsed.Live();
}

std::vector<KeyboardState> Bus::Keyboards() const {
    const std::lock_guard hold(detail::BusMutex());
    std::vector<KeyboardState> keyboards;
    const auto& interfaces = detail::State().interfaces;
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        if (interfaces[i].plan.keyboard)
            keyboards.push_back({static_cast<int>(i), interfaces[i].config, interfaces[i].writes});
    return keyboards;
}

}  // namespace tessarin::sim
