// The simulated HID bus behind the simulated ApiDeclarations backend: an ordered list of HID
// interfaces, a configurable keyboard among them, injected faults, and a record of how the
// platform functions were used (calls, feature transfers, contract violations).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/api_declarations.h"

namespace tessarin::sim {

// 4D1E55B2-F16F-11CF-88CB-001111000030
extern const api::GUID kHidGuid;

struct Fault {
    api::DWORD error = 0;
    // For SetupDiEnumDeviceInterfaces only: the MemberIndex that fails; none fails every call.
    std::optional<std::uint32_t> at;
};

struct KeyboardBehaviour {
    std::uint8_t config = 0;
    // The whole answer to a read, raw; none answers 00 B1 FF config 00 ... 00.
    std::optional<std::vector<std::uint8_t>> answer;
};

struct InterfaceSpec {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;
    api::GUID classGuid = kHidGuid;
    api::DWORD flags = 1;
    api::HIDP_CAPS caps{};
    std::optional<KeyboardBehaviour> keyboard;
    // Overrides the size that the detail size query reports.
    std::optional<api::DWORD> requiredSize;
    std::map<std::string, Fault> fail;  // by platform function name
};

struct BusSpec {
    std::vector<InterfaceSpec> interfaces;
    std::map<std::string, Fault> fail;  // by platform function name, for the whole bus
    std::set<std::string> keepLastErrorOnSuccess;
    std::map<api::DWORD, std::string> messages;  // added to or replacing the built-in table
};

struct CallRecord {
    std::string function;
    bool ok;
};

struct FeatureReportRecord {
    int interface;  // index in the bus
    bool set;       // HidD_SetFeature, else HidD_GetFeature
    api::ULONG length;
    std::vector<std::uint8_t> bytes;  // sent, or received; empty when a receive failed
    bool ok;
};

struct KeyboardState {
    int interface;
    std::uint8_t config;
};

// The bus that the simulated platform functions work on. One per process; Reset starts anew.
class Bus {
public:
    static Bus& Current();

    void Reset(BusSpec spec);
    // Unplugging keeps the interface's index; it is no longer enumerated, and calls on its
    // open handles fail with ERROR_DEVICE_NOT_CONNECTED (1167).
    void Unplug(int index);
    // A new interface at the end of the bus.
    void Plug(InterfaceSpec spec);

    const std::vector<CallRecord>& Calls() const;
    const std::vector<FeatureReportRecord>& FeatureReports() const;
    const std::vector<std::string>& Violations() const;
    int OpenHandles() const;
    std::vector<KeyboardState> Keyboards() const;
};

}  // namespace tessarin::sim
