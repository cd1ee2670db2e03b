// ApiDeclarations on Windows: each function hands its arguments to the platform's own, with the
// SDK's records, so the sizes the device layer writes are the platform's (28/5/12 on 32-bit,
// 32/8/24 on 64-bit) and every last-error value is the one Windows left.
//
// hid.dll is no KnownDLL: imported the ordinary way it would be looked for beside the program
// first, where anyone can leave one. So neither it nor setupapi.dll is imported; both are
// loaded from the system directory, once, before main runs, and their functions taken by name.
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "device/api_declarations.h"
#include "device/win32/win32_setup_calls.h"

namespace tessarin::api {

// The record sizes the log will show come from the SDK; a different layout is a build error here
// rather than a surprise in the field.
#ifdef _WIN64
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8);
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24);
#else
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5);
static_assert(sizeof(SECURITY_ATTRIBUTES) == 12);
#endif
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);
static_assert(sizeof(HIDP_CAPS) == 64);

namespace {

// A function of a loaded library, or why there is none: the last-error value a call of it
// leaves (ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND, ...), so that the log names the cause.
template <typename Function>
struct Resolved {
    Function* call = nullptr;
    DWORD missing = ERROR_PROC_NOT_FOUND;
};

// What is missing is also said on standard error, where the command-line programs show it.
struct Library {
    const char* name;
    HMODULE module = nullptr;
    DWORD error = ERROR_SUCCESS;  // why it could not be loaded

    template <typename Function>
    Resolved<Function> Find(Function*, const char* function) const {
        if (module == nullptr) return {nullptr, error};
        const FARPROC found = GetProcAddress(module, function);
        if (found == nullptr) {
            std::fprintf(stderr, "tessarin: %s has no function %s; its calls fail (error %lu)\n", name, function,
                         static_cast<unsigned long>(ERROR_PROC_NOT_FOUND));
            return {nullptr, ERROR_PROC_NOT_FOUND};
        }
        // Through the generic function pointer type, which GCC lets any function pointer become.
        return {reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(found)), ERROR_SUCCESS};
    }
};

bool SearchSystem32ByDefault() {
    using SetDefaultDllDirectoriesFunction = BOOL WINAPI(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return false;
    const FARPROC found = GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (found == nullptr) return false;  // before Windows 8 (or 7 without its update)
    auto* setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction*>(reinterpret_cast<void (*)()>(found));
    return setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

Library LoadFromSystemDirectory(bool system32Flag, const char* name) {
    Library library{name};
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    if (system32Flag) {
        library.module = LoadLibraryExW(wideName.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    } else {
        // Older systems know no search flags: the absolute path leaves nothing to search for.
        wchar_t directory[MAX_PATH];
        const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            const std::wstring path = std::wstring(directory, length) + L"\\" + wideName;
            library.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        }
    }
    if (library.module == nullptr) {
        library.error = GetLastError();
        // A system directory too long for MAX_PATH sets no value of its own.
        if (library.error == ERROR_SUCCESS) library.error = ERROR_MOD_NOT_FOUND;
        std::fprintf(stderr,
                     "tessarin: %s could not be loaded from the system directory; its calls fail "
                     "(error %lu)\n",
                     name, static_cast<unsigned long>(library.error));
    }
    return library;
}

struct Functions {
    Resolved<decltype(::HidD_GetHidGuid)> HidD_GetHidGuid;
    Resolved<decltype(::HidD_GetAttributes)> HidD_GetAttributes;
    Resolved<decltype(::HidD_GetPreparsedData)> HidD_GetPreparsedData;
    Resolved<decltype(::HidP_GetCaps)> HidP_GetCaps;
    Resolved<decltype(::HidD_FreePreparsedData)> HidD_FreePreparsedData;
    Resolved<decltype(::HidD_SetFeature)> HidD_SetFeature;
    Resolved<decltype(::HidD_GetFeature)> HidD_GetFeature;
    Resolved<decltype(::HidD_GetSerialNumberString)> HidD_GetSerialNumberString;
    Resolved<decltype(::SetupDiGetClassDevsA)> SetupDiGetClassDevsA;
    Resolved<decltype(::SetupDiEnumDeviceInterfaces)> SetupDiEnumDeviceInterfaces;
    Resolved<decltype(::SetupDiGetDeviceInterfaceDetailA)> SetupDiGetDeviceInterfaceDetailA;
    Resolved<decltype(::SetupDiDestroyDeviceInfoList)> SetupDiDestroyDeviceInfoList;
    // For an interface's location (win32_identity.cpp); setupapi.dll exports the CM_ calls too.
    Resolved<decltype(::SetupDiCreateDeviceInfoList)> SetupDiCreateDeviceInfoList;
    Resolved<decltype(::SetupDiOpenDeviceInterfaceA)> SetupDiOpenDeviceInterfaceA;
    Resolved<decltype(::CM_Get_DevNode_Registry_PropertyA)> CM_Get_DevNode_Registry_PropertyA;
    Resolved<decltype(::CM_Get_Parent)> CM_Get_Parent;
};

#define TESSARIN_FIND(library, name) f.name = library.Find(&::name, #name)

Functions Resolve() {
    const bool system32Flag = SearchSystem32ByDefault();
    const Library hid = LoadFromSystemDirectory(system32Flag, "hid.dll");
    const Library setupapi = LoadFromSystemDirectory(system32Flag, "setupapi.dll");
    Functions f;
    TESSARIN_FIND(hid, HidD_GetHidGuid);
    TESSARIN_FIND(hid, HidD_GetAttributes);
    TESSARIN_FIND(hid, HidD_GetPreparsedData);
    TESSARIN_FIND(hid, HidP_GetCaps);
    TESSARIN_FIND(hid, HidD_FreePreparsedData);
    TESSARIN_FIND(hid, HidD_SetFeature);
    TESSARIN_FIND(hid, HidD_GetFeature);
    TESSARIN_FIND(hid, HidD_GetSerialNumberString);
    TESSARIN_FIND(setupapi, SetupDiGetClassDevsA);
    TESSARIN_FIND(setupapi, SetupDiEnumDeviceInterfaces);
    TESSARIN_FIND(setupapi, SetupDiGetDeviceInterfaceDetailA);
    TESSARIN_FIND(setupapi, SetupDiDestroyDeviceInfoList);
    TESSARIN_FIND(setupapi, SetupDiCreateDeviceInfoList);
    TESSARIN_FIND(setupapi, SetupDiOpenDeviceInterfaceA);
    TESSARIN_FIND(setupapi, CM_Get_DevNode_Registry_PropertyA);
    TESSARIN_FIND(setupapi, CM_Get_Parent);
    // The loads and lookups leave values of their own; the first platform call starts at 0.
    SetLastError(ERROR_SUCCESS);
    return f;
}

#undef TESSARIN_FIND

const Functions& Platform() {
    static const Functions functions = Resolve();
    return functions;
}

// Before main runs, so that no DLL the program loads later is looked for in its own folder.
[[maybe_unused]] const bool kResolvedAtStart = (Platform(), true);

// A missing function fails as the platform's call fails, with the reason as last-error value,
// so the log's Result line says what is missing instead of the program crashing.
template <typename Function, typename Failure, typename... Arguments>
auto Call(const Resolved<Function>& function, Failure failure, Arguments... arguments) {
    if (function.call == nullptr) {
        SetLastError(function.missing);
        return static_cast<decltype(function.call(arguments...))>(failure);
    }
    return function.call(arguments...);
}

// The handles and preparsed data this backend handed out and has not taken back. Windows would
// close any handle it is given (-1 is the process itself, which "closes" with success) and free
// any pointer as preparsed data; only what is listed here is passed on.
template <typename Value>
class HandedOut {
public:
    void Add(Value value) {
        const DWORD error = ::GetLastError();
        const std::lock_guard<std::mutex> hold(lock_);
        values_.insert(value);
        ::SetLastError(error);
    }
    bool Has(Value value) {
        const std::lock_guard<std::mutex> hold(lock_);
        return values_.count(value) != 0;
    }
    bool Take(Value value) {
        const std::lock_guard<std::mutex> hold(lock_);
        return values_.erase(value) != 0;
    }

private:
    std::mutex lock_;
    std::set<Value> values_;
};

HandedOut<HANDLE>& OpenHandles() {
    static HandedOut<HANDLE> handles;
    return handles;
}

HandedOut<PHIDP_PREPARSED_DATA>& HeldPreparsedData() {
    static HandedOut<PHIDP_PREPARSED_DATA> data;
    return data;
}

// setupapi reads whatever it is given as a set (Wine's 64-bit build faults on a pointer it never
// made), so only the sets this backend made and has not destroyed are passed on; anything else
// fails as Windows fails an invalid set.
HandedOut<HDEVINFO>& MadeSets() {
    static HandedOut<HDEVINFO> sets;
    return sets;
}

bool KnownSet(HDEVINFO set) {
    if (MadeSets().Has(set)) return true;
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, const char* Enumerator, HWND hwndParent, DWORD Flags) {
    const HDEVINFO set =
        Call(Platform().SetupDiGetClassDevsA, InvalidHandleValue(), ClassGuid, Enumerator, hwndParent, Flags);
    if (set != InvalidHandleValue()) MadeSets().Add(set);
    return set;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
    if (!KnownSet(DeviceInfoSet)) return FALSE;
    return Call(Platform().SetupDiEnumDeviceInterfaces, FALSE, DeviceInfoSet, DeviceInfoData, InterfaceClassGuid,
                MemberIndex, DeviceInterfaceData);
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, DWORD* RequiredSize,
                                      SP_DEVINFO_DATA* DeviceInfoData) {
    if (!KnownSet(DeviceInfoSet)) return FALSE;
    return Call(Platform().SetupDiGetDeviceInterfaceDetailA, FALSE, DeviceInfoSet, DeviceInterfaceData,
                DeviceInterfaceDetailData, DeviceInterfaceDetailDataSize, RequiredSize, DeviceInfoData);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    if (!MadeSets().Take(DeviceInfoSet)) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return Call(Platform().SetupDiDestroyDeviceInfoList, FALSE, DeviceInfoSet);
}

void HidD_GetHidGuid(GUID* HidGuid) {
    const auto& function = Platform().HidD_GetHidGuid;
    if (function.call == nullptr) {
        SetLastError(function.missing);  // the GUID stays as the caller set it
        return;
    }
    function.call(HidGuid);
}

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, HIDD_ATTRIBUTES* Attributes) {
    return Call(Platform().HidD_GetAttributes, FALSE, HidDeviceObject, Attributes);
}

BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
    const BOOLEAN got = Call(Platform().HidD_GetPreparsedData, FALSE, HidDeviceObject, PreparsedData);
    if (got && PreparsedData != nullptr) HeldPreparsedData().Add(*PreparsedData);
    return got;
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, HIDP_CAPS* Capabilities) {
    if (!HeldPreparsedData().Has(PreparsedData)) {
        ::SetLastError(kErrorInvalidData);
        return kHidpStatusInvalidPreparsedData;
    }
    return Call(Platform().HidP_GetCaps, kHidpStatusInvalidPreparsedData, PreparsedData, Capabilities);
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
    if (!HeldPreparsedData().Take(PreparsedData)) {
        ::SetLastError(kErrorInvalidData);
        return FALSE;
    }
    return Call(Platform().HidD_FreePreparsedData, FALSE, PreparsedData);
}

BOOLEAN HidD_SetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength) {
    return Call(Platform().HidD_SetFeature, FALSE, HidDeviceObject, ReportBuffer, ReportBufferLength);
}

BOOLEAN HidD_GetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength) {
    return Call(Platform().HidD_GetFeature, FALSE, HidDeviceObject, ReportBuffer, ReportBufferLength);
}

BOOLEAN HidD_GetSerialNumberString(HANDLE HidDeviceObject, void* Buffer, ULONG BufferLength) {
    return Call(Platform().HidD_GetSerialNumberString, FALSE, HidDeviceObject, Buffer, BufferLength);
}

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile) {
    const HANDLE handle = ::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                        dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
    if (handle != INVALID_HANDLE_VALUE) OpenHandles().Add(handle);
    return handle;
}

BOOL CloseHandle(HANDLE hObject) {
    if (!OpenHandles().Take(hObject)) {
        ::SetLastError(kErrorInvalidHandle);
        return FALSE;
    }
    return ::CloseHandle(hObject);
}

DWORD FormatMessageA(DWORD dwFlags, const void* lpSource, DWORD dwMessageId, DWORD dwLanguageId, char* lpBuffer,
                     DWORD nSize, va_list* Arguments) {
    return ::FormatMessageA(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize, Arguments);
}

DWORD GetLastError() { return ::GetLastError(); }

DWORD InsufficientBufferError() { return kErrorInsufficientBuffer; }

}  // namespace tessarin::api

namespace tessarin::win32 {

using api::Call;
using api::MadeSets;
using api::Platform;

HDEVINFO SetupDiCreateDeviceInfoList() {
    const HDEVINFO set = Call(Platform().SetupDiCreateDeviceInfoList, INVALID_HANDLE_VALUE, nullptr, nullptr);
    if (set != INVALID_HANDLE_VALUE) MadeSets().Add(set);
    return set;
}

BOOL SetupDiOpenDeviceInterfaceA(HDEVINFO set, const char* path, SP_DEVICE_INTERFACE_DATA* data) {
    return Call(Platform().SetupDiOpenDeviceInterfaceA, FALSE, set, path, DWORD{0}, data);
}

BOOL SetupDiGetDeviceOfInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVINFO_DATA* device) {
    return Call(Platform().SetupDiGetDeviceInterfaceDetailA, FALSE, set, data,
                static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(nullptr), DWORD{0}, static_cast<DWORD*>(nullptr),
                device);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    MadeSets().Take(set);
    return Call(Platform().SetupDiDestroyDeviceInfoList, FALSE, set);
}

CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, void* buffer, ULONG* length) {
    return Call(Platform().CM_Get_DevNode_Registry_PropertyA, CONFIGRET{CR_FAILURE}, node, property,
                static_cast<ULONG*>(nullptr), buffer, length, ULONG{0});
}

CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST node) {
    return Call(Platform().CM_Get_Parent, CONFIGRET{CR_FAILURE}, parent, node, ULONG{0});
}

}  // namespace tessarin::win32
