// The simulated backend of ApiDeclarations: every platform function, answered by the simulated
// bus with Windows' results and error codes, and checked against the callers' contract.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>

#include "device/sim/bus_state.h"
#include "device/sim/sim_keyboard.h"
#include "text/unicode_text.h"
#include "device/transfer_facts.h"

namespace tessarin::api {
namespace {

using sim::detail::BusState;
using sim::detail::DeviceSet;
using sim::detail::FaultTable;
using sim::detail::Fn;
using sim::detail::HandleRecord;
using sim::detail::PreparsedRecord;

// Sizes are counted from this offset and not from sizeof, which takes in the array's first
// character and padding. With an offset of 4, a path of 20 characters needs 4 + 20 + 1 = 25 bytes.
constexpr std::size_t kDevicePathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
// HID report lengths are 16-bit; a caller's buffer is never read further than that.
constexpr ULONG kLongestReport = 0xFFFF;
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorSemTimeout = 121;

std::size_t Index(Fn fn) { return static_cast<std::size_t>(fn); }

// Relies on Fn and kPlatformFunctionNames having the same order. The static_assert on them
// compares only the counts, so an entry moved in one list alone would put wrong names into the
// records and attach faults to the wrong functions.
std::string Name(Fn fn) { return std::string(sim::PlatformFunctionNames()[Index(fn)]); }

// Every call ends in exactly one of these two: it is recorded, and the thread's last-error
// value is settled.
void Succeeded(BusState& bus, Fn fn) {
    if (bus.keepRecords) bus.calls.push_back({Name(fn), true});
    // A function listed in keepLastErrorOnSuccess leaves the thread's previous error standing, so
    // a caller that reads the value after a success finds the old one.
    if (!bus.keepLastError[Index(fn)]) sim::detail::LastErrorSlot() = 0;
}

// Sets the error whatever keepLastError says, as that concerns successes only.
void Failed(BusState& bus, Fn fn, DWORD error) {
    if (bus.keepRecords) bus.calls.push_back({Name(fn), false});
    sim::detail::LastErrorSlot() = error;
}

// Violations are kept even when keepRecords is off, so a long run still shows a broken contract.
void Violation(BusState& bus, Fn fn, const std::string& what) { bus.violations.push_back(Name(fn) + ": " + what); }

// Notes the violation that a registry found, if any.
void Judged(BusState& bus, Fn fn, const std::string& violation) {
    if (!violation.empty()) Violation(bus, fn, violation);
}

std::optional<DWORD> FaultError(const FaultTable& faults, Fn fn, std::optional<DWORD> memberIndex = std::nullopt) {
    const std::optional<sim::Fault>& fault = faults[Index(fn)];
    if (!fault) return std::nullopt;
    // With `at` 2, the calls for MemberIndex 0 and 1 pass and the one for 2 fails. Without `at`
    // the fault hits every index.
    if (fn == Fn::SetupDiEnumDeviceInterfaces && fault->at && memberIndex != fault->at) return std::nullopt;
    return fault->error;
}

std::optional<DWORD> InterfaceFault(const BusState& bus, int interface, Fn fn,
                                    std::optional<DWORD> memberIndex = std::nullopt) {
    // A call that found no interface carries -1 and has no interface faults to meet; the check
    // also keeps -1 from becoming a huge index below.
    if (interface < 0) return std::nullopt;
    return FaultError(bus.interfaces[static_cast<std::size_t>(interface)].faults, fn, memberIndex);
}

// The checks that every call on an interface handle passes before it does anything, in this
// order: a fault on the whole bus, the handle itself (6; a closed or foreign value is also a
// violation, while null and INVALID_HANDLE_VALUE are what a failed open leaves and just
// fail), a fault on the handle's interface, and the interface's presence (1167). `interface`
// is the handle's bus index, or -1.
std::optional<DWORD> HandleGate(BusState& bus, Fn fn, HANDLE handle, int& interface) {
    std::string violation;
    const HandleRecord* record = bus.handles.Use(handle, violation);
    Judged(bus, fn, violation);
    // Set before the first return, so that a caller can still record which interface a refused
    // call was aimed at.
    interface = record ? record->interface : -1;
    if (auto error = FaultError(bus.busFaults, fn)) return error;
    if (record == nullptr) return kErrorInvalidHandle;
    if (auto error = InterfaceFault(bus, interface, fn)) return error;
    if (!bus.Present(interface)) return kErrorDeviceNotConnected;
    return std::nullopt;
}

// The set a handle names for a call that uses it, or none, the error being 6.
DeviceSet* UseSet(BusState& bus, Fn fn, HDEVINFO handle) {
    std::string violation;
    // Asked before the callers look at the faults, so a misused set is noted even when a planned
    // fault settles the call's result.
    DeviceSet* set = bus.sets.Use(handle, violation);
    Judged(bus, fn, violation);
    return set;
}

// Both directions share this path: the gate, the argument checks, a silent keyboard's wait, a
// planned write failure, and only then the keyboard itself. Each way out pushes at most one
// feature record and calls Succeeded or Failed once; a new exit must do the same.
BOOLEAN FeatureTransfer(bool set, HANDLE handle, void* buffer, ULONG length) {
    // Held for the whole call but the wait of a silent keyboard, as a driver holds no lock while
    // a request waits for its answer.
    std::unique_lock hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    const Fn fn = set ? Fn::HidD_SetFeature : Fn::HidD_GetFeature;
    int interface = -1;
    std::optional<DWORD> error = HandleGate(bus, fn, handle, interface);
    auto* bytes = static_cast<std::uint8_t*>(buffer);

    // Built before the argument checks with ok false, so a refused transfer is recorded too, and
    // the failing exits need not touch it.
    sim::FeatureReportRecord record{interface, set, length, {}, false, {}, std::chrono::steady_clock::now()};
    // What a send carries goes into `bytes`. A receive's buffer goes into `request`, because
    // `bytes` is kept for the answer. A null or overlong buffer is not read, and the record then
    // shows its length alone.
    if (bytes != nullptr && length <= kLongestReport)
        (set ? record.bytes : record.request).assign(bytes, bytes + length);

    sim::detail::Interface* device = interface >= 0 ? &bus.interfaces[static_cast<std::size_t>(interface)] : nullptr;
    if (!error && device == nullptr) error = kErrorInvalidHandle;  // HandleGate passes named interfaces only
    // Each check runs only while no error is set, so the first one found is the one reported: an
    // interface without a keyboard answers invalid function even if the length is wrong too.
    if (!error && !device->plan.keyboard) error = kErrorInvalidFunction;
    // The length must match exactly: with a FeatureReportByteLength of 65, both 64 and 66 are
    // refused. Zero has its own test because caps left at their default hold 0, which would match.
    if (!error && (bytes == nullptr || length == 0 || length != device->plan.caps.FeatureReportByteLength))
        error = kErrorInvalidParameter;
    if (error) {
        if (bus.keepRecords) bus.featureReports.push_back(std::move(record));
        Failed(bus, fn, *error);
        return 0;
    }

    // The duration is copied, since the mutex is free during the wait and the interfaces may
    // change meanwhile. For the same reason nothing after the wait uses `device`.
    if (const auto silence = device->plan.keyboard->silentFor) {
        // Until its time is out, or until the bus releases every silent transfer at once.
        const int released = bus.silenceReleased;
        // Comparing a counter, not a flag, lets one release end all the waits under way, while a
        // transfer that comes later notes the new count and waits again. A release and a time-out
        // end in the same error.
        sim::detail::SilenceEnds().wait_for(hold, *silence, [&] { return bus.silenceReleased != released; });
        if (bus.keepRecords) bus.featureReports.push_back(std::move(record));
        Failed(bus, fn, kErrorSemTimeout);
        return 0;
    }
    // Only write requests fail here; other reports sent to the same keyboard go on to it. As this
    // comes before KeyboardReceives, the stored configuration and the write count stay as they
    // were.
    if (set && device->plan.keyboard->failsWrite &&
        sim::detail::IsWriteRequest(std::span<const std::uint8_t>(bytes, length))) {
        if (bus.keepRecords) bus.featureReports.push_back(std::move(record));
        Failed(bus, fn, *device->plan.keyboard->failsWrite);
        return 0;
    }
    if (set) {
        // The count tells whether the keyboard took the report as a write. If it goes from 3 to 4,
        // dropsAfterSave applies; a report that leaves it at 3 does not take the keyboard off the
        // bus.
        const int writesBefore = device->writes;
        sim::detail::KeyboardReceives(*device, std::span<const std::uint8_t>(bytes, length));
        if (device->plan.keyboard->dropsAfterSave && device->writes != writesBefore) {
            // Stored, and gone before it could say so.
            device->present = false;
            if (bus.keepRecords) bus.featureReports.push_back(std::move(record));
            Failed(bus, fn, kErrorDeviceNotConnected);
            return 0;
        }
    } else {
        std::size_t answered = 0;
        // The copy below takes `length` bytes, so KeyboardAnswer must return at least that many.
        // The answer's own length comes back in `answered` and may differ.
        std::vector<std::uint8_t> answer = sim::detail::KeyboardAnswer(*device, length, answered);
        std::memcpy(bytes, answer.data(), length);
        record.bytes = std::move(answer);
        // Each successful receive replaces the handle's entry; a failed one leaves the earlier
        // length for ReceivedFeatureLength to report.
        bus.receivedLengths[handle] = answered;
    }
    record.ok = true;
    if (bus.keepRecords) bus.featureReports.push_back(std::move(record));
    Succeeded(bus, fn);
    return 1;
}

}  // namespace

// There is no return value, so a caller learns of a failure only through GetLastError, and the
// GUID is then left unwritten.
void HidD_GetHidGuid(GUID* HidGuid) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    if (auto error = FaultError(bus.busFaults, Fn::HidD_GetHidGuid)) return Failed(bus, Fn::HidD_GetHidGuid, *error);
    if (HidGuid == nullptr) return Failed(bus, Fn::HidD_GetHidGuid, kErrorInvalidParameter);
    *HidGuid = sim::kHidGuid;
    Succeeded(bus, Fn::HidD_GetHidGuid);
}

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, const char* Enumerator, HWND hwndParent, DWORD Flags) {
    std::unique_lock hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    // Noted before the checks, so a refused request appears among the records as well.
    if (bus.keepRecords)
        bus.classDevsRequests.push_back(
            {ClassGuid != nullptr && std::memcmp(ClassGuid, &sim::kHidGuid, sizeof(GUID)) == 0, Enumerator != nullptr,
             hwndParent != nullptr, Flags});
    const Fn fn = Fn::SetupDiGetClassDevsA;
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    // A null class is accepted only together with the flag that asks for all classes.
    if (!error && ClassGuid == nullptr && (Flags & kDigcfAllClasses) == 0) error = kErrorInvalidParameter;
    if (error) {
        Failed(bus, fn, *error);
        return InvalidHandleValue();
    }
    if (bus.searchTakes.count() > 0) {
        // The other sessions' calls go on meanwhile, as they do beside a slow listing.
        const auto takes = bus.searchTakes;
        hold.unlock();
        std::this_thread::sleep_for(takes);
        hold.lock();
    }
    // Presence is judged after the listing's delay, so an interface that arrived meanwhile is in
    // the set and one that left is not. From here on the membership is fixed. With bus interfaces
    // 0, 1 and 2, and 1 absent, the members are 0 and 2, and MemberIndex 1 means bus index 2. The
    // class asked for does not filter them.
    DeviceSet set;
    for (std::size_t i = 0; i < bus.interfaces.size(); ++i)
        if (bus.Present(static_cast<int>(i))) set.members.push_back(static_cast<int>(i));
    HDEVINFO handle = bus.sets.Add(std::move(set));
    Succeeded(bus, fn);
    return handle;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* /*DeviceInfoData*/,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::SetupDiEnumDeviceInterfaces;
    DeviceSet* set = UseSet(bus, fn, DeviceInfoSet);
    // The bus's own faults come first and may name a MemberIndex beyond the set's end, so a search
    // can be made to fail where it would otherwise have ended normally.
    std::optional<DWORD> error = FaultError(bus.busFaults, fn, MemberIndex);
    if (!error && set == nullptr) error = kErrorInvalidHandle;
    if (!error && (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr)) error = kErrorInvalidParameter;
    // The caller must fill in cbSize before the call, as Windows demands.
    if (!error && DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) error = kErrorInvalidUserBuffer;
    // The normal end of a search: in a set of 2, indices 0 and 1 pass and index 2 gets this error.
    // An empty set gives it at index 0.
    if (!error && MemberIndex >= set->members.size()) error = kErrorNoMoreItems;
    const int interface = error ? -1 : set->members[MemberIndex];
    // Here `at` is compared with the place in the set, not with the bus index. Presence is not
    // checked, so a member unplugged since the listing is still enumerated and its absence shows
    // later, when it is opened.
    if (!error) error = InterfaceFault(bus, interface, fn, MemberIndex);
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    const sim::InterfaceSpec& plan = bus.interfaces[static_cast<std::size_t>(interface)].plan;
    DeviceInterfaceData->InterfaceClassGuid = plan.classGuid;
    DeviceInterfaceData->Flags = plan.flags;
    // Which member this record describes, for the detail call; 0 marks a record never filled.
    DeviceInterfaceData->Reserved = static_cast<decltype(DeviceInterfaceData->Reserved)>(MemberIndex) + 1;
    Succeeded(bus, fn);
    return 1;
}

// Meant to be called twice, as on Windows: first with no buffer and size 0 to learn the size, then
// with a buffer that large. The interface data must come from SetupDiEnumDeviceInterfaces, whose
// Reserved value selects the member.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, DWORD* RequiredSize,
                                      SP_DEVINFO_DATA* /*DeviceInfoData*/) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::SetupDiGetDeviceInterfaceDetailA;
    DeviceSet* set = UseSet(bus, fn, DeviceInfoSet);
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error && set == nullptr) error = kErrorInvalidHandle;
    // Reserved counts from 1, so its valid range is 1 to the set's size; a value of 3 leads to
    // members[2] below. The null test must stay first, as the others read through the pointer.
    if (!error && (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
                   DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > set->members.size()))
        error = kErrorInvalidParameter;
    const int interface = error ? -1 : set->members[static_cast<std::size_t>(DeviceInterfaceData->Reserved - 1)];
    if (!error) error = InterfaceFault(bus, interface, fn);
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }

    const sim::InterfaceSpec& plan = bus.interfaces[static_cast<std::size_t>(interface)].plan;
    // What the record really needs; a scenario may make the size query report another size.
    const auto needed = static_cast<DWORD>(kDevicePathOffset + plan.path.size() + 1);
    // The override changes the answer to the size query only. If 25 bytes are needed and the plan
    // says 10, a caller that allocates 10 is refused below, because the copy is checked against
    // `needed`.
    const DWORD required = plan.requiredSize.value_or(needed);
    const DWORD size = DeviceInterfaceDetailDataSize;
    if (DeviceInterfaceDetailData == nullptr) {
        // A size without a buffer contradicts itself and is refused, not treated as a size query.
        if (size != 0) {
            Failed(bus, fn, kErrorInvalidUserBuffer);
            return 0;
        }
        // Written even though the call normally goes on to report failure: the size is what the
        // query is for.
        if (RequiredSize != nullptr) *RequiredSize = required;
        if (plan.sizeQuerySucceeds) {
            Succeeded(bus, fn);
            return 1;
        }
        Failed(bus, fn, kErrorInsufficientBuffer);
        return 0;
    }
    // Below the header and one NUL even cbSize cannot be read safely.
    if (size < kDevicePathOffset + 1 ||
        DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || size < needed) {
        // RequiredSize is left unwritten here; a caller learns the size from the query without a
        // buffer.
        Failed(bus, fn, kErrorInvalidUserBuffer);
        return 0;
    }
    // The extra byte carries the terminating NUL, which `needed` has counted. The cbSize field in
    // front of the path is left as the caller set it.
    std::memcpy(reinterpret_cast<char*>(DeviceInterfaceDetailData) + kDevicePathOffset, plan.path.c_str(),
                plan.path.size() + 1);
    if (RequiredSize != nullptr) *RequiredSize = needed;
    Succeeded(bus, fn);
    return 1;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::SetupDiDestroyDeviceInfoList;
    // Released even when a fault makes the call report failure: the caller forgets the set
    // either way.
    std::string violation;
    DeviceSet* set = bus.sets.Release(DeviceInfoSet, violation);
    Judged(bus, fn, violation);
    // Swapping with an empty vector gives the memory back, which clear() need not do. The
    // registry's record can still be reached after its release, so its members would otherwise go
    // on taking up space.
    if (set != nullptr) std::vector<int>().swap(set->members);
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error && set == nullptr) error = kErrorInvalidHandle;
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    Succeeded(bus, fn);
    return 1;
}

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, HIDD_ATTRIBUTES* Attributes) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::HidD_GetAttributes;
    int interface = -1;
    std::optional<DWORD> error = HandleGate(bus, fn, HidDeviceObject, interface);
    // Size must be set by the caller beforehand; the fields are written only on success.
    if (!error && (Attributes == nullptr || Attributes->Size != sizeof(HIDD_ATTRIBUTES)))
        error = kErrorInvalidParameter;
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    // The index needs no check: HandleGate returns no error only when it has found an interface.
    const sim::InterfaceSpec& plan = bus.interfaces[static_cast<std::size_t>(interface)].plan;
    Attributes->VendorID = plan.vendorId;
    Attributes->ProductID = plan.productId;
    Attributes->VersionNumber = plan.version;
    Succeeded(bus, fn);
    return 1;
}

// Each call hands out a new block, which the caller must free with HidD_FreePreparsedData. The
// block remembers the interface and not the handle, so closing the handle does not end its use.
BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::HidD_GetPreparsedData;
    int interface = -1;
    std::optional<DWORD> error = HandleGate(bus, fn, HidDeviceObject, interface);
    if (!error && PreparsedData == nullptr) error = kErrorInvalidParameter;
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    *PreparsedData = static_cast<PHIDP_PREPARSED_DATA>(bus.preparsed.Add({interface}));
    Succeeded(bus, fn);
    return 1;
}

// Works from the preparsed data alone and does not check presence, so the capabilities can still
// be read after the keyboard is unplugged. A failure shows both in the returned status and in the
// last error.
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, HIDP_CAPS* Capabilities) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::HidP_GetCaps;
    std::string violation;
    const PreparsedRecord* record = bus.preparsed.Use(PreparsedData, violation);
    Judged(bus, fn, violation);

    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error && record == nullptr) error = kErrorInvalidData;
    // The record is dereferenced only while no error is set, which the check above makes sure
    // means it is not null. The two lines must keep their order.
    if (!error) error = InterfaceFault(bus, record->interface, fn);
    if (!error && Capabilities == nullptr) error = kErrorInvalidParameter;
    if (error) {
        Failed(bus, fn, *error);
        return kHidpStatusInvalidPreparsedData;
    }
    *Capabilities = bus.interfaces[static_cast<std::size_t>(record->interface)].plan.caps;
    Succeeded(bus, fn);
    return kHidpStatusSuccess;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::HidD_FreePreparsedData;
    // Released even when a fault makes the call report failure, like a handle's close.
    std::string violation;
    // The released record is still read below for its interface's faults, so Release must leave it
    // in place.
    const PreparsedRecord* record = bus.preparsed.Release(PreparsedData, violation);
    Judged(bus, fn, violation);
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error && record == nullptr) error = kErrorInvalidData;
    if (!error) error = InterfaceFault(bus, record->interface, fn);
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    Succeeded(bus, fn);
    return 1;
}

// Outside the recorded functions and their faults: the window never asks for a serial number,
// and its transcripts list the calls it makes.
BOOLEAN HidD_GetSerialNumberString(HANDLE HidDeviceObject, void* Buffer, ULONG BufferLength) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    std::string violation;
    // This function has no entry in Fn, so HandleGate and Judged cannot serve it: the violation's
    // name is spelled out, and the last error is set directly.
    const HandleRecord* record = bus.handles.Use(HidDeviceObject, violation);
    if (!violation.empty()) bus.violations.push_back("HidD_GetSerialNumberString: " + violation);
    DWORD& lastError = sim::detail::LastErrorSlot();
    if (record == nullptr) return lastError = kErrorInvalidHandle, 0;
    const sim::detail::Interface& device = bus.interfaces[static_cast<std::size_t>(record->interface)];
    if (!device.present) return lastError = kErrorDeviceNotConnected, 0;
    const std::u16string wide = Utf16FromUtf8(device.plan.serial);
    // Counted in bytes with the terminating NUL: a serial of 4 ASCII characters needs (4 + 1) * 2
    // = 10. An interface without a serial number answers with an empty string, which takes 2 bytes
    // and is a success.
    const std::size_t bytes = (wide.size() + 1) * sizeof(char16_t);
    if (Buffer == nullptr || BufferLength < bytes) return lastError = kErrorInvalidUserBuffer, 0;
    std::memcpy(Buffer, wide.c_str(), bytes);
    lastError = 0;
    return 1;
}

BOOLEAN HidD_SetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength) {
    // FeatureTransfer takes the bus mutex itself. Taking it here as well would deadlock, since
    // std::mutex is not recursive.
    return FeatureTransfer(true, HidDeviceObject, ReportBuffer, ReportBufferLength);
}

BOOLEAN HidD_GetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength) {
    return FeatureTransfer(false, HidDeviceObject, ReportBuffer, ReportBufferLength);
}

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    // Recorded ahead of every check, so refused opens are listed too. A null name is recorded as
    // an empty path.
    if (bus.keepRecords)
        bus.openRequests.push_back({lpFileName ? lpFileName : "", dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                    dwFlagsAndAttributes, hTemplateFile != nullptr,
                                    lpSecurityAttributes ? std::optional(*lpSecurityAttributes) : std::nullopt});
    const Fn fn = Fn::CreateFileA;
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error && lpFileName == nullptr) error = kErrorInvalidParameter;
    int interface = -1;
    if (!error) {
        // An unknown path and one whose interfaces are all absent end the same way, in file not
        // found.
        if (auto it = bus.byPath.find(lpFileName); it != bus.byPath.end()) {
            for (int candidate : it->second) {
                if (bus.Present(candidate)) {
                    interface = candidate;
                    break;
                }
            }
        }
        if (interface < 0) error = kErrorFileNotFound;
    }
    // Only the faults of the interface chosen above count, not those of an absent one that shares
    // its path. A planned fault also wins over the access check that follows.
    if (!error) error = InterfaceFault(bus, interface, fn);
    if (!error && !bus.Granted(interface)) error = kErrorAccessDenied;
    if (error) {
        Failed(bus, fn, *error);
        return InvalidHandleValue();
    }
    // Every open gets a handle of its own, even on an interface that is already open: the share
    // mode is recorded but refuses nothing.
    HANDLE handle = bus.handles.Add({interface});
    Succeeded(bus, fn);
    return handle;
}

BOOL CloseHandle(HANDLE hObject) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::CloseHandle;
    // Closed even when a fault makes the call report failure: the caller drops the handle
    // either way, and an unplugged interface's handles close as usual.
    std::string violation;
    const HandleRecord* record = bus.handles.Release(hObject, violation);
    Judged(bus, fn, violation);
    const int interface = record ? record->interface : -1;
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    // A planned fault on the whole bus is reported in place of the invalid handle; the violation
    // has been noted by then in either case.
    if (!error && record == nullptr) error = kErrorInvalidHandle;
    if (!error) error = InterfaceFault(bus, interface, fn);
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    Succeeded(bus, fn);
    return 1;
}

DWORD FormatMessageA(DWORD dwFlags, const void* /*lpSource*/, DWORD dwMessageId, DWORD /*dwLanguageId*/, char* lpBuffer,
                     DWORD nSize, va_list* /*Arguments*/) {
    const std::lock_guard hold(sim::detail::BusMutex());
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::FormatMessageA;
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    // Only the system table is simulated, and only into the caller's buffer.
    if (!error && ((dwFlags & kFormatMessageFromSystem) == 0 || (dwFlags & kFormatMessageAllocateBuffer) != 0))
        error = kErrorInvalidParameter;
    const std::string* text = nullptr;
    if (!error) {
        // The number is looked up as given, in the table that a plan's `messages` can extend or
        // override.
        auto it = bus.messages.find(dwMessageId);
        if (it == bus.messages.end())
            error = kErrorMessageNotFound;
        else
            text = &it->second;
    }
    // The null test stands before the copy and after the lookup, so an unknown number is reported
    // as such even without a buffer.
    if (!error && lpBuffer == nullptr) error = kErrorInvalidParameter;
    // The text must fit with its NUL; nothing is written otherwise.
    if (!error && text->size() + 1 > nSize) error = kErrorInsufficientBuffer;
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    // A text of 10 characters needs an nSize of at least 11 and returns 10. The NUL is written
    // separately because the copy leaves it out.
    std::memcpy(lpBuffer, text->data(), text->size());
    lpBuffer[text->size()] = '\0';
    Succeeded(bus, fn);
    // The count leaves out the NUL, so an empty text returns 0 just as a failure does, and only
    // the last error can tell the two apart.
    return static_cast<DWORD>(text->size());
}

// Takes no mutex, as the slot belongs to the calling thread. Nor does it go through Succeeded,
// which would set the very value being read to 0.
DWORD GetLastError() { return sim::detail::LastErrorSlot(); }

DWORD InsufficientBufferError() { return kErrorInsufficientBuffer; }

}  // namespace tessarin::api

namespace tessarin {

std::optional<std::uint32_t> ReceivedFeatureLength(api::HANDLE handle) {
    const std::lock_guard hold(sim::detail::BusMutex());
    const auto& lengths = sim::detail::State().receivedLengths;
    const auto it = lengths.find(handle);
    // Nothing has been received on this handle yet, which is not the same as an answer of length
    // 0.
    if (it == lengths.end()) return std::nullopt;
    return static_cast<std::uint32_t>(it->second);
}

// The bus answers with Windows' codes, so it judges them as Windows does.
std::span<const std::uint32_t> SendRefusals() { return kWindowsSendRefusals; }

}  // namespace tessarin
