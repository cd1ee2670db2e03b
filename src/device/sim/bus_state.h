// The simulated bus's inner state, shared by the Bus API (sim_bus.cpp) and the platform
// functions that work on it (sim_api.cpp). Nothing outside this folder includes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/sim/sim_bus.h"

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
    bool present = true;
    std::uint8_t config = 0;  // the keyboard's stored configuration
    int writes = 0;           // write requests it has received
};

// What a set handle points at: the present interfaces at the moment the set was made.
struct DeviceSet {
    int ordinal;               // 1, 2, ... within a Reset, for the violation texts
    std::vector<int> members;  // bus indices
    bool destroyed = false;
};

struct HandleRecord {
    int interface;
    bool open;
};

// What a preparsed-data pointer points at. Kept after its free, so that a second free or a
// late use is recognised rather than mistaken for fresh data at a reused address.
struct PreparsedRecord {
    int ordinal;
    int interface;
    bool freed = false;
};

inline constexpr std::uintptr_t kFirstHandle = 0x100;
inline constexpr std::uintptr_t kHandleStep = 4;

struct BusState {
    std::vector<Interface> interfaces;
    FaultTable busFaults;
    std::array<bool, kFnCount> keepLastError{};
    std::unordered_map<api::DWORD, std::string> messages;
    // Several interfaces may carry one path; CreateFileA opens the first present one.
    std::unordered_map<std::string, std::vector<int>> byPath;

    std::vector<std::unique_ptr<DeviceSet>> sets;
    std::unordered_map<const void*, DeviceSet*> setByHandle;
    int openSets = 0;

    std::vector<HandleRecord> handles;  // handle 0x100 + 4 n is handles[n]
    int openHandles = 0;

    std::vector<std::unique_ptr<PreparsedRecord>> preparsed;
    std::unordered_map<const void*, PreparsedRecord*> preparsedByPointer;
    int heldPreparsed = 0;

    std::vector<CallRecord> calls;
    std::vector<ClassDevsRequest> classDevsRequests;
    std::vector<OpenRequest> openRequests;
    std::vector<FeatureReportRecord> featureReports;
    std::vector<std::string> violations;

    void Reset(BusSpec plan);
    void Add(InterfaceSpec plan);
};

BusState& State();

// The calling thread's last-error value.
api::DWORD& LastErrorSlot();

}  // namespace tessarin::sim::detail
