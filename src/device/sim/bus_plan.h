// What the simulated bus is given and what it records, as plain data: the plan of a bus (its
// interfaces, faults and message texts) and the records of the calls made on it. Header only,
// so that a reader of bus plans (tools/runner) can use it without linking the simulated bus.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/api_declarations.h"

// The COM headers that windows.h pulls in define `interface` as a keyword-like macro; the
// records below use it as a plain member name.
#if defined(_WIN32) && defined(interface)
#undef interface
#endif

namespace tessarin::sim {

// The class an interface has unless a plan says otherwise.
using api::kHidGuid;

// The platform functions by the names that Bus::Calls(), the `fail` tables and
// keepLastErrorOnSuccess use. Names not in this list are ignored by Bus::Reset and Bus::Plug,
// so a reader of bus plans checks its input against it.
// clang-format off
inline constexpr std::array<std::string_view, 15> kPlatformFunctionNames = {
    "HidD_GetHidGuid",
    "SetupDiGetClassDevsA",
    "SetupDiEnumDeviceInterfaces",
    "SetupDiGetDeviceInterfaceDetailA",
    "SetupDiDestroyDeviceInfoList",
    "CreateFileA",
    "CloseHandle",
    "HidD_GetAttributes",
    "HidD_GetPreparsedData",
    "HidP_GetCaps",
    "HidD_FreePreparsedData",
    "HidD_SetFeature",
    "HidD_GetFeature",
    "FormatMessageA",
    "GetLastError",
};
// clang-format on

inline std::span<const std::string_view> PlatformFunctionNames() { return kPlatformFunctionNames; }

struct Fault {
    api::DWORD error = 0;
    // For SetupDiEnumDeviceInterfaces only: the MemberIndex that fails; none fails every call.
    // Other functions ignore it.
    std::optional<std::uint32_t> at;
};

struct KeyboardBehaviour {
    explicit KeyboardBehaviour(std::uint8_t stored = 0,
                               std::optional<std::vector<std::uint8_t>> rawAnswer = std::nullopt)
        : config(stored), answer(std::move(rawAnswer)) {}

    std::uint8_t config = 0;
    // The whole answer to a read, raw; none answers 00 B1 FF config 00 ... 00.
    std::optional<std::vector<std::uint8_t>> answer;
    // A faulty keyboard: stores this byte whatever configuration a write request carries.
    std::optional<std::uint8_t> stores;
    // Stores a write request and then drops off the bus before confirming it, as a keyboard
    // that re-enumerates after saving: the send fails with 1167, the configuration is kept.
    bool dropsAfterSave = false;
    // The send of a write request fails with this error and stores nothing, as a transfer
    // that the host controller or the driver failed (the keyboard stays on the bus).
    std::optional<api::DWORD> failsWrite;
    // A silent keyboard: every transfer waits this long for an answer that does not come and
    // fails with 121 (the wait's time-out), as a driver gives up on it.
    std::optional<std::chrono::milliseconds> silentFor;
    // Still saving for this many reads after each write: they answer the configuration held
    // before it.
    int staleReads = 0;
    // Write requests received before this run, so that separate runs can share one count.
    int writes = 0;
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
    // The size query reports its size and succeeds, where Windows fails it for want of a buffer.
    bool sizeQuerySucceeds = false;
    // By platform function name: its enumeration at this interface's place in a set, its
    // detail calls, CreateFileA of its path, and the HID calls on its handles and on the
    // preparsed data of those handles.
    std::map<std::string, Fault> fail;
    // Plugged in this long after the bus was loaded (Reset): absent from enumeration until
    // then. Unplugged this long after it: from then on as Unplug leaves it.
    std::optional<std::chrono::milliseconds> arrivesAfter;
    std::optional<std::chrono::milliseconds> leavesAfter;
    // Opens only this long after its arrival: until then CreateFileA refuses it with 5 (access
    // denied), as a node whose rules have not run yet.
    std::optional<std::chrono::milliseconds> grantedAfter;
    // What the platform reports for it: the USB serial number (UTF-8; empty for none) and
    // the port it is plugged into (empty where the platform says none).
    std::string serial;
    std::string port;
};

// Which of a platform's monitors the bus's arrivals imitate: notifications that come once an
// interface may be opened (Windows'), the kernel's own, which may come before its access is
// granted (a udev monitor without udevd), or udevd's, which come once its rules granted it
// (grantedAfter), while a search may find the interface before.
enum class ArrivalEvents { Notifications, Kernel, Udev };

struct BusSpec {
    std::vector<InterfaceSpec> interfaces;
    ArrivalEvents arrivalEvents = ArrivalEvents::Notifications;
    // How long a search's listing takes (SetupDiGetClassDevsA): a slow bus.
    std::chrono::milliseconds searchTakes{0};
    // False for a run of a day (a benchmark): the calls, requests and feature transfers are
    // not recorded, so that the bus itself stays as small as the program on it.
    bool keepRecords = true;
    std::map<std::string, Fault> fail;  // by platform function name, for the whole bus
    std::set<std::string> keepLastErrorOnSuccess;
    // Added to or replacing the built-in table. A text is stored exactly as given: the
    // built-in texts end in CR LF, a scenario's text ends in whatever it ends in.
    std::map<api::DWORD, std::string> messages;
};

struct CallRecord {
    std::string function;
    bool ok;
};

struct FeatureReportRecord {
    int interface;  // index in the bus; -1 for a handle that is not open on the bus
    bool set;       // HidD_SetFeature, else HidD_GetFeature
    api::ULONG length;
    std::vector<std::uint8_t> bytes;  // sent, or received; empty when a receive failed
    bool ok;
    std::vector<std::uint8_t> request;         // a receive's buffer as the caller handed it over
    std::chrono::steady_clock::time_point at;  // when the call came, for checks of the waits
};

// The arguments of the calls whose every argument the caller fixes, as the bus received them.
struct ClassDevsRequest {
    bool hidGuid;  // the class GUID was the HID GUID
    bool enumeratorGiven;
    bool windowGiven;
    api::DWORD flags;
};

struct OpenRequest {
    std::string path;
    api::DWORD desiredAccess;
    api::DWORD shareMode;
    api::DWORD creationDisposition;
    api::DWORD flagsAndAttributes;
    bool templateGiven;
    std::optional<api::SECURITY_ATTRIBUTES> security;  // none when null was passed
};

struct KeyboardState {
    int interface;
    std::uint8_t config;
    int writes = 0;  // write requests received, those of earlier runs included
};

}  // namespace tessarin::sim
