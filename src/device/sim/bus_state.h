// The simulated bus's inner state, shared by the Bus API (sim_bus.cpp) and the platform
// functions that work on it (sim_api.cpp). Nothing outside this folder includes it.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/sim/sim_bus.h"
#include "device/sim/sim_registry.h"

namespace tessarin::sim::detail {

// The platform functions, in the order of kPlatformFunctionNames.
enum class Fn : std::size_t {
    HidD_GetHidGuid,
    SetupDiGetClassDevsA,
    SetupDiEnumDeviceInterfaces,
    SetupDiGetDeviceInterfaceDetailA,
    SetupDiDestroyDeviceInfoList,
    CreateFileA,
    CloseHandle,
    HidD_GetAttributes,
    HidD_GetPreparsedData,
    HidP_GetCaps,
    HidD_FreePreparsedData,
    HidD_SetFeature,
    HidD_GetFeature,
    FormatMessageA,
    GetLastError,
    Count
};
inline constexpr std::size_t kFnCount = static_cast<std::size_t>(Fn::Count);
static_assert(kFnCount == kPlatformFunctionNames.size());

// Faults looked up by function index, so a call costs no string comparison.
using FaultTable = std::array<std::optional<Fault>, kFnCount>;

struct Interface {
    InterfaceSpec plan;
    FaultTable faults;
    bool present = true;  // not unplugged; a timed one is on the bus only within its times
    std::optional<std::chrono::steady_clock::time_point> unpluggedAt;
    std::chrono::steady_clock::time_point pluggedAt;  // by Plug, or the bus's loading
    std::uint8_t config = 0;                          // the keyboard's stored configuration
    int writes = 0;                                   // write requests it has received
    // A keyboard still saving: the reads that are yet to answer `before` rather than config.
    int staleReadsLeft = 0;
    std::uint8_t before = 0;
};

// What a set handle points at: the present interfaces at the moment the set was made.
struct DeviceSet {
    std::vector<int> members;  // bus indices
};

struct HandleRecord {
    int interface;
};

struct PreparsedRecord {
    int interface;
};

// A close is made only on an open handle, so unlike the HID calls even null and
// INVALID_HANDLE_VALUE are a violation there. The invalid-handle value that a failed
// SetupDiGetClassDevsA returns is no violation in any set call: the search goes on with it by
// design.
inline constexpr ResourceKind kHandleKind{"handle",
                                          false,
                                          "null handle",
                                          "INVALID_HANDLE_VALUE",
                                          "was never opened",
                                          "used after its close",
                                          "closed twice",
                                          true,
                                          false,
                                          0x100,
                                          4};
inline constexpr ResourceKind kSetKind{
    "set", true, nullptr, nullptr, "was never made", "used after its destruction", "destroyed twice", true, true};
inline constexpr ResourceKind kPreparsedKind{"preparsed data",
                                             true,
                                             "null preparsed data",
                                             nullptr,
                                             "was not handed out",
                                             "used after its free",
                                             "freed twice",
                                             false,
                                             false};

struct BusState {
    std::vector<Interface> interfaces;
    FaultTable busFaults;
    std::array<bool, kFnCount> keepLastError{};
    std::unordered_map<api::DWORD, std::string> messages;
    // Several interfaces may carry one path; CreateFileA opens the first present one.
    std::unordered_map<std::string, std::vector<int>> byPath;

    Registry<DeviceSet> sets{kSetKind};
    Registry<HandleRecord> handles{kHandleKind};  // handle 0x100 + 4 n is the n-th opened
    Registry<PreparsedRecord> preparsed{kPreparsedKind};

    // By handle: the length of the last answer a receive on it brought, report ID included.
    std::unordered_map<const void*, std::size_t> receivedLengths;

    std::vector<CallRecord> calls;
    std::vector<ClassDevsRequest> classDevsRequests;
    std::vector<OpenRequest> openRequests;
    std::vector<FeatureReportRecord> featureReports;
    std::vector<std::string> violations;

    std::chrono::steady_clock::time_point loadedAt;
    ArrivalEvents arrivalEvents = ArrivalEvents::Notifications;
    std::chrono::milliseconds searchTakes{0};
    bool keepRecords = true;
    std::vector<BusChange> changes;  // by Plug and Unplug, in their order
    int silenceReleased = 0;         // how many times ReleaseSilence was called

    void Reset(BusSpec plan);
    // Plugged and, when timed, between its arrival and its removal.
    bool Present(int index) const;
    // Whether its access is granted yet (grantedAfter).
    bool Granted(int index) const;
    // When its arrival is announced, after the loading: udevd's event waits for the grant.
    std::optional<std::chrono::milliseconds> AnnouncedAfter(const InterfaceSpec& plan) const;
    void Add(InterfaceSpec plan);
};

BusState& State();

// Guards the state: every platform function holds it for its call (a silent keyboard's wait
// and a slow listing's excepted), and so does each Bus call, so that sessions on several
// threads may call at once.
std::mutex& BusMutex();
// Notified when Bus::ReleaseSilence ends the silent keyboards' waits.
std::condition_variable& SilenceEnds();

// The calling thread's last-error value.
api::DWORD& LastErrorSlot();

}  // namespace tessarin::sim::detail
