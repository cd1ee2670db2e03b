// The operating-system functions and records that the device layer and the log call, with
// their Windows names and shapes. Exactly one backend per executable defines the functions:
// src/device/sim/ (a simulated HID bus), src/device/win32/ (hid.dll, setupapi.dll, kernel32)
// or src/device/linux/ (hidraw). Callers never know which one they got.
//
// Sessions and threads. A session (one DeviceOperations, its log and its ConfigReport) is used
// from one thread at a time. Several sessions, one per keyboard, can be driven from one thread
// with every backend. Sessions on several threads at once: win32 yes (the system's calls are
// thread-safe and each thread has its own last-error value); linux no (its tables of sets,
// handles and preparsed data have no lock); sim no (the bus is single-threaded: one bus per
// process, shared by every session, used from one thread).
#pragma once

#include <cstdarg>
#include <cstdint>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <setupapi.h>
// The HID headers of the SDK carry no extern "C" guard of their own.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
#endif

namespace tessarin::api {

#ifdef _WIN32
using ::BOOL;
using ::BOOLEAN;
using ::DWORD;
using ::GUID;
using ::HANDLE;
using ::HDEVINFO;
using ::HIDD_ATTRIBUTES;
using ::HIDP_CAPS;
using ::HWND;
using ::NTSTATUS;
using ::PHIDP_PREPARSED_DATA;
using ::SECURITY_ATTRIBUTES;
using ::SP_DEVICE_INTERFACE_DATA;
using ::SP_DEVICE_INTERFACE_DETAIL_DATA_A;
using ::SP_DEVINFO_DATA;
using ::ULONG;
using ::USHORT;
#else
// Off Windows the records keep the 32-bit Windows layout, so that the sizes written before the
// calls (and shown in the log) are the ones of the specified platform: 28, 5 and 12.
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using NTSTATUS = std::int32_t;
using HANDLE = void*;
using HDEVINFO = void*;
using HWND = void*;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    std::uint32_t Reserved;  // ULONG_PTR of the 32-bit platform
};

#pragma pack(push, 1)
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    DWORD cbSize;
    char DevicePath[1];
};
#pragma pack(pop)

struct SP_DEVINFO_DATA;  // only ever passed as null

struct HIDD_ATTRIBUTES {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};

struct HIDP_CAPS {
    USHORT Usage;
    USHORT UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved[17];
    USHORT NumberLinkCollectionNodes;
    USHORT NumberInputButtonCaps;
    USHORT NumberInputValueCaps;
    USHORT NumberInputDataIndices;
    USHORT NumberOutputButtonCaps;
    USHORT NumberOutputValueCaps;
    USHORT NumberOutputDataIndices;
    USHORT NumberFeatureButtonCaps;
    USHORT NumberFeatureValueCaps;
    USHORT NumberFeatureDataIndices;
};

struct HIDP_PREPARSED_DATA;
using PHIDP_PREPARSED_DATA = HIDP_PREPARSED_DATA*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    std::uint32_t lpSecurityDescriptor;  // a 32-bit pointer; only ever null
    BOOL bInheritHandle;
};

static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5);
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);
static_assert(sizeof(HIDP_CAPS) == 64);
static_assert(sizeof(SECURITY_ATTRIBUTES) == 12);
#endif

// Values of the platform that the callers pass or compare. Windows defines most of them as
// macros, so they carry names of their own here.
inline constexpr DWORD kDigcfPresent = 0x2;
inline constexpr DWORD kDigcfDeviceInterface = 0x10;
inline constexpr DWORD kFileShareRead = 0x1;
inline constexpr DWORD kFileShareWrite = 0x2;
inline constexpr DWORD kOpenExisting = 3;
inline constexpr DWORD kFormatMessageIgnoreInserts = 0x200;
inline constexpr DWORD kFormatMessageFromSystem = 0x1000;
inline constexpr NTSTATUS kHidpStatusSuccess = 0x00110000;

inline HANDLE InvalidHandleValue() {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

// Setup library
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, const char* Enumerator, HWND hwndParent,
                              DWORD Flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData);
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                      SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, DWORD* RequiredSize,
                                      SP_DEVINFO_DATA* DeviceInfoData);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

// HID class library
void HidD_GetHidGuid(GUID* HidGuid);
BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, HIDD_ATTRIBUTES* Attributes);
BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData);
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, HIDP_CAPS* Capabilities);
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData);
BOOLEAN HidD_SetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength);
BOOLEAN HidD_GetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength);
// The USB serial number (iSerialNumber) of the device behind an open handle, as NUL-terminated
// UTF-16 in `Buffer` of `BufferLength` bytes (USB allows 126 characters: 254 bytes and the NUL
// suffice). FALSE when the handle is not open, the buffer is too small, or the device reports
// none (Linux and the simulated bus then succeed with an empty string instead). Not one of the
// search's calls: nothing logs it, and the simulated bus does not record it.
BOOLEAN HidD_GetSerialNumberString(HANDLE HidDeviceObject, void* Buffer, ULONG BufferLength);

// Kernel
HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL CloseHandle(HANDLE hObject);
DWORD FormatMessageA(DWORD dwFlags, const void* lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     char* lpBuffer, DWORD nSize, va_list* Arguments);
DWORD GetLastError();

// Not a platform function: the last-error value with which this backend's detail size query
// says that it needs a buffer (ERROR_INSUFFICIENT_BUFFER, 122, on Windows). The search passes
// an interface over when the query fails with anything else.
DWORD InsufficientBufferError();

}  // namespace tessarin::api
