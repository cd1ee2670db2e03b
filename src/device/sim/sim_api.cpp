// The simulated backend of ApiDeclarations: every platform function, answered by the simulated
// bus with Windows' results and error codes, and checked against the callers' contract.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/sim/bus_state.h"

namespace tessarin::api {
namespace {

using sim::detail::BusState;
using sim::detail::DeviceSet;
using sim::detail::FaultTable;
using sim::detail::Fn;
using sim::detail::PreparsedRecord;

constexpr std::size_t kDevicePathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
// HID report lengths are 16-bit; a caller's buffer is never read further than that.
constexpr ULONG kLongestReport = 0xFFFF;

std::size_t Index(Fn fn) { return static_cast<std::size_t>(fn); }

std::string Name(Fn fn) { return std::string(sim::PlatformFunctionNames()[Index(fn)]); }

// Every call ends in exactly one of these two: it is recorded, and the thread's last-error
// value is settled.
void Succeeded(BusState& bus, Fn fn) {
    bus.calls.push_back({Name(fn), true});
    if (!bus.keepLastError[Index(fn)]) sim::detail::LastErrorSlot() = 0;
}

void Failed(BusState& bus, Fn fn, DWORD error) {
    bus.calls.push_back({Name(fn), false});
    sim::detail::LastErrorSlot() = error;
}

void Violation(BusState& bus, Fn fn, const std::string& what) {
    bus.violations.push_back(Name(fn) + ": " + what);
}

std::string PointerText(const void* pointer) {
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%" PRIXPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return text;
}

bool IsNoHandle(const void* handle) { return handle == nullptr || handle == InvalidHandleValue(); }

std::string HandleText(HANDLE handle) {
    if (handle == nullptr) return "null handle";
    if (handle == InvalidHandleValue()) return "INVALID_HANDLE_VALUE";
    return "handle " + PointerText(handle);
}

std::optional<DWORD> FaultError(const FaultTable& faults, Fn fn,
                                std::optional<DWORD> memberIndex = std::nullopt) {
    const std::optional<sim::Fault>& fault = faults[Index(fn)];
    if (!fault) return std::nullopt;
    if (fn == Fn::SetupDiEnumDeviceInterfaces && fault->at && memberIndex != fault->at)
        return std::nullopt;
    return fault->error;
}

std::optional<DWORD> InterfaceFault(const BusState& bus, int interface, Fn fn,
                                    std::optional<DWORD> memberIndex = std::nullopt) {
    if (interface < 0) return std::nullopt;
    return FaultError(bus.interfaces[static_cast<std::size_t>(interface)].faults, fn, memberIndex);
}

// The handle record a value names, if the bus ever handed that value out.
sim::detail::HandleRecord* FindHandle(BusState& bus, HANDLE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value < sim::detail::kFirstHandle) return nullptr;
    const std::uintptr_t offset = value - sim::detail::kFirstHandle;
    if (offset % sim::detail::kHandleStep != 0) return nullptr;
    const std::uintptr_t n = offset / sim::detail::kHandleStep;
    if (n >= bus.handles.size()) return nullptr;
    return &bus.handles[n];
}

// The checks that every call on an interface handle passes before it does anything, in this
// order: a fault on the whole bus, the handle itself (6; a closed or foreign value is also a
// violation, while null and INVALID_HANDLE_VALUE are what a failed open leaves and just
// fail), a fault on the handle's interface, and the interface's presence (1167). `interface`
// is the handle's bus index, or -1.
std::optional<DWORD> HandleGate(BusState& bus, Fn fn, HANDLE handle, int& interface) {
    interface = -1;
    std::optional<DWORD> handleError;
    if (IsNoHandle(handle)) {
        handleError = kErrorInvalidHandle;
    } else if (auto* record = FindHandle(bus, handle); record == nullptr) {
        Violation(bus, fn, HandleText(handle) + " was never opened");
        handleError = kErrorInvalidHandle;
    } else if (!record->open) {
        Violation(bus, fn, HandleText(handle) + " used after its close");
        handleError = kErrorInvalidHandle;
    } else {
        interface = record->interface;
    }
    if (auto error = FaultError(bus.busFaults, fn)) return error;
    if (handleError) return handleError;
    if (auto error = InterfaceFault(bus, interface, fn)) return error;
    if (!bus.interfaces[static_cast<std::size_t>(interface)].present) return kErrorDeviceNotConnected;
    return std::nullopt;
}

DeviceSet* FindSet(BusState& bus, const void* handle) {
    auto it = bus.setByHandle.find(handle);
    return it == bus.setByHandle.end() ? nullptr : it->second;
}

std::string SetText(const DeviceSet* set, const void* handle) {
    return set ? "set #" + std::to_string(set->ordinal) : "set " + PointerText(handle);
}

// The set a handle names for a call that uses it, or the error: 6, with a violation for a set
// never made or already destroyed. The invalid-handle value that a failed SetupDiGetClassDevsA
// returns is no violation: the search goes on with it by design.
DeviceSet* UseSet(BusState& bus, Fn fn, HDEVINFO handle, DWORD& error) {
    error = kErrorInvalidHandle;
    if (IsNoHandle(handle)) return nullptr;
    DeviceSet* set = FindSet(bus, handle);
    if (set == nullptr) {
        Violation(bus, fn, SetText(set, handle) + " was never made");
        return nullptr;
    }
    if (set->destroyed) {
        Violation(bus, fn, SetText(set, handle) + " used after its destruction");
        return nullptr;
    }
    error = 0;
    return set;
}

PreparsedRecord* FindPreparsed(BusState& bus, const void* pointer) {
    auto it = bus.preparsedByPointer.find(pointer);
    return it == bus.preparsedByPointer.end() ? nullptr : it->second;
}

std::string PreparsedText(const PreparsedRecord* record, const void* pointer) {
    if (record) return "preparsed data #" + std::to_string(record->ordinal);
    if (pointer == nullptr) return "null preparsed data";
    return "preparsed data " + PointerText(pointer);
}

BOOLEAN FeatureTransfer(bool set, HANDLE handle, void* buffer, ULONG length) {
    BusState& bus = sim::detail::State();
    const Fn fn = set ? Fn::HidD_SetFeature : Fn::HidD_GetFeature;
    int interface = -1;
    std::optional<DWORD> error = HandleGate(bus, fn, handle, interface);
    auto* bytes = static_cast<std::uint8_t*>(buffer);

    sim::FeatureReportRecord record{interface, set, length, {}, false, {}, std::chrono::steady_clock::now()};
    if (bytes != nullptr && length <= kLongestReport) (set ? record.bytes : record.request).assign(bytes, bytes + length);

    sim::detail::Interface* device =
        interface >= 0 ? &bus.interfaces[static_cast<std::size_t>(interface)] : nullptr;
    if (!error && !device->plan.keyboard) error = kErrorInvalidFunction;
    if (!error && (bytes == nullptr || length == 0 || length != device->plan.caps.FeatureReportByteLength))
        error = kErrorInvalidParameter;
    if (error) {
        bus.featureReports.push_back(std::move(record));
        Failed(bus, fn, *error);
        return 0;
    }

    if (set) {
        // Only a write request carries a configuration; any other report is taken and dropped.
        if (length >= 4 && bytes[1] == 0xA1) {
            device->config = device->plan.keyboard->stores.value_or(bytes[3]);
            ++device->writes;
        }
    } else {
        const sim::KeyboardBehaviour& keyboard = *device->plan.keyboard;
        std::vector<std::uint8_t> answer =
            keyboard.answer ? *keyboard.answer : std::vector<std::uint8_t>{0x00, 0xB1, 0xFF, device->config};
        answer.resize(length, 0);
        std::memcpy(bytes, answer.data(), length);
        record.bytes = std::move(answer);
    }
    record.ok = true;
    bus.featureReports.push_back(std::move(record));
    Succeeded(bus, fn);
    return 1;
}

}  // namespace

void HidD_GetHidGuid(GUID* HidGuid) {
    BusState& bus = sim::detail::State();
    if (auto error = FaultError(bus.busFaults, Fn::HidD_GetHidGuid)) return Failed(bus, Fn::HidD_GetHidGuid, *error);
    if (HidGuid == nullptr) return Failed(bus, Fn::HidD_GetHidGuid, kErrorInvalidParameter);
    *HidGuid = sim::kHidGuid;
    Succeeded(bus, Fn::HidD_GetHidGuid);
}

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, const char* Enumerator, HWND hwndParent,
                              DWORD Flags) {
    BusState& bus = sim::detail::State();
    bus.classDevsRequests.push_back({ClassGuid != nullptr && std::memcmp(ClassGuid, &sim::kHidGuid, sizeof(GUID)) == 0,
                                     Enumerator != nullptr, hwndParent != nullptr, Flags});
    const Fn fn = Fn::SetupDiGetClassDevsA;
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error && ClassGuid == nullptr && (Flags & kDigcfAllClasses) == 0) error = kErrorInvalidParameter;
    if (error) {
        Failed(bus, fn, *error);
        return InvalidHandleValue();
    }
    auto set = std::make_unique<DeviceSet>();
    set->ordinal = static_cast<int>(bus.sets.size()) + 1;
    for (std::size_t i = 0; i < bus.interfaces.size(); ++i)
        if (bus.interfaces[i].present) set->members.push_back(static_cast<int>(i));
    HDEVINFO handle = set.get();
    bus.setByHandle.emplace(handle, set.get());
    bus.sets.push_back(std::move(set));
    ++bus.openSets;
    Succeeded(bus, fn);
    return handle;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* /*DeviceInfoData*/,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::SetupDiEnumDeviceInterfaces;
    DWORD setError = 0;
    DeviceSet* set = UseSet(bus, fn, DeviceInfoSet, setError);
    std::optional<DWORD> error = FaultError(bus.busFaults, fn, MemberIndex);
    if (!error && set == nullptr) error = setError;
    if (!error && (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr))
        error = kErrorInvalidParameter;
    if (!error && DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        error = kErrorInvalidUserBuffer;
    if (!error && MemberIndex >= set->members.size()) error = kErrorNoMoreItems;
    const int interface = error ? -1 : set->members[MemberIndex];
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

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                      SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, DWORD* RequiredSize,
                                      SP_DEVINFO_DATA* /*DeviceInfoData*/) {
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::SetupDiGetDeviceInterfaceDetailA;
    DWORD setError = 0;
    DeviceSet* set = UseSet(bus, fn, DeviceInfoSet, setError);
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error && set == nullptr) error = setError;
    if (!error && (DeviceInterfaceData == nullptr ||
                   DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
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
    const DWORD required = plan.requiredSize.value_or(needed);
    const DWORD size = DeviceInterfaceDetailDataSize;
    if (DeviceInterfaceDetailData == nullptr) {
        if (size != 0) {
            Failed(bus, fn, kErrorInvalidUserBuffer);
            return 0;
        }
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
        Failed(bus, fn, kErrorInvalidUserBuffer);
        return 0;
    }
    std::memcpy(reinterpret_cast<char*>(DeviceInterfaceDetailData) + kDevicePathOffset, plan.path.c_str(),
                plan.path.size() + 1);
    if (RequiredSize != nullptr) *RequiredSize = needed;
    Succeeded(bus, fn);
    return 1;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::SetupDiDestroyDeviceInfoList;
    std::optional<DWORD> setError;
    if (IsNoHandle(DeviceInfoSet)) {
        setError = kErrorInvalidHandle;
    } else if (DeviceSet* set = FindSet(bus, DeviceInfoSet); set == nullptr) {
        Violation(bus, fn, SetText(set, DeviceInfoSet) + " was never made");
        setError = kErrorInvalidHandle;
    } else if (set->destroyed) {
        Violation(bus, fn, SetText(set, DeviceInfoSet) + " destroyed twice");
        setError = kErrorInvalidHandle;
    } else {
        // Released even when a fault makes the call report failure: the caller forgets the set
        // either way.
        set->destroyed = true;
        std::vector<int>().swap(set->members);
        --bus.openSets;
    }
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error) error = setError;
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    Succeeded(bus, fn);
    return 1;
}

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, HIDD_ATTRIBUTES* Attributes) {
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::HidD_GetAttributes;
    int interface = -1;
    std::optional<DWORD> error = HandleGate(bus, fn, HidDeviceObject, interface);
    if (!error && (Attributes == nullptr || Attributes->Size != sizeof(HIDD_ATTRIBUTES)))
        error = kErrorInvalidParameter;
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    const sim::InterfaceSpec& plan = bus.interfaces[static_cast<std::size_t>(interface)].plan;
    Attributes->VendorID = plan.vendorId;
    Attributes->ProductID = plan.productId;
    Attributes->VersionNumber = plan.version;
    Succeeded(bus, fn);
    return 1;
}

BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::HidD_GetPreparsedData;
    int interface = -1;
    std::optional<DWORD> error = HandleGate(bus, fn, HidDeviceObject, interface);
    if (!error && PreparsedData == nullptr) error = kErrorInvalidParameter;
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    auto record = std::make_unique<PreparsedRecord>();
    record->ordinal = static_cast<int>(bus.preparsed.size()) + 1;
    record->interface = interface;
    // An address the bus owns, so no two live pieces of data can ever compare equal.
    auto* pointer = reinterpret_cast<PHIDP_PREPARSED_DATA>(record.get());
    bus.preparsedByPointer.emplace(pointer, record.get());
    bus.preparsed.push_back(std::move(record));
    ++bus.heldPreparsed;
    *PreparsedData = pointer;
    Succeeded(bus, fn);
    return 1;
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, HIDP_CAPS* Capabilities) {
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::HidP_GetCaps;
    PreparsedRecord* record = FindPreparsed(bus, PreparsedData);
    if (record == nullptr)
        Violation(bus, fn, PreparsedText(record, PreparsedData) + " was not handed out");
    else if (record->freed)
        Violation(bus, fn, PreparsedText(record, PreparsedData) + " used after its free");
    const bool usable = record != nullptr && !record->freed;

    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error && !usable) error = kErrorInvalidData;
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
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::HidD_FreePreparsedData;
    PreparsedRecord* record = FindPreparsed(bus, PreparsedData);
    const bool usable = record != nullptr && !record->freed;
    if (record == nullptr) {
        Violation(bus, fn, PreparsedText(record, PreparsedData) + " was not handed out");
    } else if (record->freed) {
        Violation(bus, fn, PreparsedText(record, PreparsedData) + " freed twice");
    } else {
        // Released even when a fault makes the call report failure, like a handle's close.
        record->freed = true;
        --bus.heldPreparsed;
    }
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error && !usable) error = kErrorInvalidData;
    if (!error) error = InterfaceFault(bus, record->interface, fn);
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    Succeeded(bus, fn);
    return 1;
}

BOOLEAN HidD_SetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength) {
    return FeatureTransfer(true, HidDeviceObject, ReportBuffer, ReportBufferLength);
}

BOOLEAN HidD_GetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength) {
    return FeatureTransfer(false, HidDeviceObject, ReportBuffer, ReportBufferLength);
}

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    BusState& bus = sim::detail::State();
    bus.openRequests.push_back({lpFileName ? lpFileName : "", dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                dwFlagsAndAttributes, hTemplateFile != nullptr,
                                lpSecurityAttributes ? std::optional(*lpSecurityAttributes) : std::nullopt});
    const Fn fn = Fn::CreateFileA;
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error && lpFileName == nullptr) error = kErrorInvalidParameter;
    int interface = -1;
    if (!error) {
        if (auto it = bus.byPath.find(lpFileName); it != bus.byPath.end()) {
            for (int candidate : it->second) {
                if (bus.interfaces[static_cast<std::size_t>(candidate)].present) {
                    interface = candidate;
                    break;
                }
            }
        }
        if (interface < 0) error = kErrorFileNotFound;
    }
    if (!error) error = InterfaceFault(bus, interface, fn);
    if (error) {
        Failed(bus, fn, *error);
        return InvalidHandleValue();
    }
    bus.handles.push_back({interface, true});
    ++bus.openHandles;
    const std::uintptr_t value =
        sim::detail::kFirstHandle + sim::detail::kHandleStep * (bus.handles.size() - 1);
    Succeeded(bus, fn);
    return reinterpret_cast<HANDLE>(value);
}

BOOL CloseHandle(HANDLE hObject) {
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::CloseHandle;
    // A close is made only on an open handle, so unlike the HID calls even null and
    // INVALID_HANDLE_VALUE are a violation here.
    std::optional<DWORD> handleError;
    int interface = -1;
    auto* record = IsNoHandle(hObject) ? nullptr : FindHandle(bus, hObject);
    if (record == nullptr) {
        Violation(bus, fn, HandleText(hObject) + " was never opened");
        handleError = kErrorInvalidHandle;
    } else if (!record->open) {
        Violation(bus, fn, HandleText(hObject) + " closed twice");
        handleError = kErrorInvalidHandle;
    } else {
        // Closed even when a fault makes the call report failure: the caller drops the handle
        // either way, and an unplugged interface's handles close as usual.
        record->open = false;
        --bus.openHandles;
        interface = record->interface;
    }
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    if (!error) error = handleError;
    if (!error) error = InterfaceFault(bus, interface, fn);
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    Succeeded(bus, fn);
    return 1;
}

DWORD FormatMessageA(DWORD dwFlags, const void* /*lpSource*/, DWORD dwMessageId, DWORD /*dwLanguageId*/,
                     char* lpBuffer, DWORD nSize, va_list* /*Arguments*/) {
    BusState& bus = sim::detail::State();
    const Fn fn = Fn::FormatMessageA;
    std::optional<DWORD> error = FaultError(bus.busFaults, fn);
    // Only the system table is simulated, and only into the caller's buffer.
    if (!error && ((dwFlags & kFormatMessageFromSystem) == 0 || (dwFlags & kFormatMessageAllocateBuffer) != 0))
        error = kErrorInvalidParameter;
    const std::string* text = nullptr;
    if (!error) {
        auto it = bus.messages.find(dwMessageId);
        if (it == bus.messages.end())
            error = kErrorMessageNotFound;
        else
            text = &it->second;
    }
    if (!error && lpBuffer == nullptr) error = kErrorInvalidParameter;
    // The text must fit with its NUL; nothing is written otherwise.
    if (!error && text->size() + 1 > nSize) error = kErrorInsufficientBuffer;
    if (error) {
        Failed(bus, fn, *error);
        return 0;
    }
    std::memcpy(lpBuffer, text->data(), text->size());
    lpBuffer[text->size()] = '\0';
    Succeeded(bus, fn);
    return static_cast<DWORD>(text->size());
}

DWORD GetLastError() { return sim::detail::LastErrorSlot(); }

DWORD InsufficientBufferError() { return kErrorInsufficientBuffer; }

}  // namespace tessarin::api
