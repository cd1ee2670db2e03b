// The operating-system functions and records that the device layer and the log call, with
// their Windows names and shapes, and the list of all a backend defines. Exactly one backend
// per executable defines them: src/device/sim/ (a simulated HID bus), src/device/win32/
// (hid.dll, setupapi.dll, kernel32), src/device/linux/ (hidraw) or src/device/null/ (nothing
// supported). Callers never know which one they got.
//
// The backend contract: a backend defines every symbol below, each to the contract written
// above its declaration. A mandatory one must work for the programs to find and configure a
// keyboard; an optional one may always give the answer its contract names for "not known"
// (what src/device/null/ gives), and the programs then do without it. The conformance suite
// (tests/device/backend_conformance_test.cpp) holds every backend to these contracts.
//   this header:
//     mandatory  SetupDiGetClassDevsA, SetupDiEnumDeviceInterfaces,
//                SetupDiGetDeviceInterfaceDetailA, SetupDiDestroyDeviceInfoList,
//                HidD_GetHidGuid, HidD_GetAttributes, HidD_GetPreparsedData, HidP_GetCaps,
//                HidD_FreePreparsedData, HidD_SetFeature, HidD_GetFeature, CreateFileA,
//                CloseHandle, GetLastError, InsufficientBufferError
//     optional   HidD_GetSerialNumberString (fails), FormatMessageA (returns 0: the log's
//                lines then show no text for the code)
//   device/transfer_facts.h:
//     optional   ReceivedFeatureLength (none), SendRefusals (empty: any failed send may have
//                reached the keyboard)
//   device/interface_identity.h:
//     optional   InterfaceIdentity (none), InterfaceLocationOf (empty fields),
//                InterfacesWithIds (none: the search opens each interface), OpenRemedy (empty)
//   device/keyboard_lock.h:
//     mandatory  LockKeyboard
//   device/arrivals.h:
//     optional   OpenArrivalMonitor (none, with its reason: a wait sees no arrivals)
// Everything else these headers declare is the device layer's own (LockFailureText,
// IdsInWindowsInterfacePath, SendMayHaveArrived, kWindowsSendRefusals) and no backend's to
// define.
//
// The last-error value. Right after each call the caller reads GetLastError() and logs its
// text, so every function leaves one:
// - on failure, a nonzero code that says why: Windows' own code (win32, and the simulated bus,
//   which answers with Windows' codes), or an errno value (linux, whose FormatMessageA gives
//   the C library's texts for them). Where a caller tests for one reason, the contract names it.
//   On win32 a function whose library could not be loaded from the system directory returns
//   its failure value with ERROR_MOD_NOT_FOUND (126) or ERROR_PROC_NOT_FOUND (127); the
//   backend says which at start, on standard error.
// - on success, ERROR_SUCCESS (0), except where a contract says the value is left as it was.
//   Windows itself is not consistent here (under Wine several setup calls and CloseHandle leave
//   the old value; the simulated bus imitates that with keepLastErrorOnSuccess), so callers
//   never conclude anything from the value after a success.
// The value belongs to the calling thread.
//
// Sessions and threads. Every backend serves several sessions at once: sets, handles and
// preparsed data are independent of each other, so two searches may hold one each. Any call
// may run on one thread while any other runs on another, as long as each set, handle and
// preparsed data is used by one thread at a time (a session's own): a keyboard's transfer on a
// worker thread beside another keyboard's, a search or an open. A backend guards what it
// shares (its tables, the simulated bus) with a lock that it never holds across the blocking
// transfer itself, so that a keyboard that does not answer holds up no call on another handle.
// The conformance suite runs two threads at once on their own handles.
//
// Arguments the callers never vary (no enumerator, no window, no device record, no template
// handle) are passed as null; a backend may refuse anything else.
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

// Values of the platform that callers and backends pass, compare or return, defined here
// once. Windows defines most of them as macros, so they carry names of their own.

// The HID interface class, 4D1E55B2-F16F-11CF-88CB-001111000030: what HidD_GetHidGuid gives.
inline constexpr GUID kHidGuid = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

inline constexpr DWORD kDigcfPresent = 0x2;
inline constexpr DWORD kDigcfAllClasses = 0x4;
inline constexpr DWORD kDigcfDeviceInterface = 0x10;
inline constexpr DWORD kSpintActive = 0x1;  // SP_DEVICE_INTERFACE_DATA.Flags
inline constexpr DWORD kGenericRead = 0x80000000;
inline constexpr DWORD kGenericWrite = 0x40000000;
inline constexpr DWORD kFileShareRead = 0x1;
inline constexpr DWORD kFileShareWrite = 0x2;
inline constexpr DWORD kOpenExisting = 3;
inline constexpr DWORD kFormatMessageAllocateBuffer = 0x100;
inline constexpr DWORD kFormatMessageIgnoreInserts = 0x200;
inline constexpr DWORD kFormatMessageFromSystem = 0x1000;
inline constexpr NTSTATUS kHidpStatusSuccess = 0x00110000;
inline constexpr NTSTATUS kHidpStatusInvalidPreparsedData = static_cast<NTSTATUS>(0xC0110001u);

// Last-error values of the Windows calls (winerror.h), as a backend that imitates them leaves
// them. The hidraw backend leaves errno values instead (src/device/linux/hidraw_api.cpp).
inline constexpr DWORD kErrorInvalidFunction = 1;
inline constexpr DWORD kErrorFileNotFound = 2;
inline constexpr DWORD kErrorInvalidHandle = 6;
inline constexpr DWORD kErrorInvalidData = 13;
inline constexpr DWORD kErrorNotSupported = 50;
inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorInsufficientBuffer = 122;
inline constexpr DWORD kErrorNoMoreItems = 259;
inline constexpr DWORD kErrorMessageNotFound = 317;
inline constexpr DWORD kErrorDeviceNotConnected = 1167;
inline constexpr DWORD kErrorInvalidUserBuffer = 1784;

inline HANDLE InvalidHandleValue() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

// Setup library

// A device information set of the interfaces present now, for ClassGuid with
// kDigcfPresent | kDigcfDeviceInterface (the only flags the search passes). Returns the set,
// to be released with SetupDiDestroyDeviceInfoList, or InvalidHandleValue() on failure. Null
// ClassGuid without kDigcfAllClasses fails (ERROR_INVALID_PARAMETER / EINVAL). The search asks
// for kHidGuid only; what another class holds is the backend's (none on hidraw; the simulated
// bus lists its present interfaces whatever the class).
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, const char* Enumerator, HWND hwndParent, DWORD Flags);

// Fills DeviceInterfaceData (its cbSize set by the caller to sizeof(SP_DEVICE_INTERFACE_DATA))
// for the member at MemberIndex, counting from 0 in the order the set holds them. Returns
// nonzero with InterfaceClassGuid, Flags and Reserved filled (Reserved ties the record to its
// member for the detail call); 0 past the last member (ERROR_NO_MORE_ITEMS / ENODATA), on a
// wrong cbSize (ERROR_INVALID_USER_BUFFER / EINVAL), on a set not made here
// (ERROR_INVALID_HANDLE / EBADF), or for any other reason. The search ends its walk at the
// first 0, whatever the reason.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData);

// The device path of an enumerated member, in two calls.
// - Size query: no buffer, size 0. Sets *RequiredSize to the record's size (the path's offset,
//   4, plus the path and its NUL) and returns 0 with InsufficientBufferError(), as Windows
//   does; a success with the size set is taken too. The search passes the member over on any
//   other failure.
// - Fill: a zero-filled buffer whose cbSize is sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) (5 on
//   32-bit, 8 on 64-bit), of at least the required size. Returns nonzero with the NUL-ended
//   ANSI path from byte 4 and *RequiredSize set again; 0 for any other cbSize
//   (ERROR_INVALID_USER_BUFFER / EINVAL) or a buffer too small.
// A record not filled by SetupDiEnumDeviceInterfaces on this set fails.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, DWORD* RequiredSize,
                                      SP_DEVINFO_DATA* DeviceInfoData);

// Releases a set; handles opened from its paths stay open. Nonzero on success; 0 for a value
// that is no live set (ERROR_INVALID_HANDLE / EBADF), which is a caller's fault.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

// HID class library

// Writes kHidGuid to *HidGuid. Cannot fail on Windows, so it leaves the last-error value as it
// was, as the linux backend does; the win32 backend fails (ERROR_MOD_NOT_FOUND,
// ERROR_PROC_NOT_FOUND) only when hid.dll cannot be loaded, leaving *HidGuid as it was.
void HidD_GetHidGuid(GUID* HidGuid);

// The vendor, product and version numbers of an open interface. The caller sets Size to
// sizeof(HIDD_ATTRIBUTES) (12). Returns nonzero with the three numbers filled; 0 on a handle
// not opened here or closed (ERROR_INVALID_HANDLE / EBADF), on an interface gone from the bus
// (ERROR_DEVICE_NOT_CONNECTED / ENODEV or the like), or for what the device says.
BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, HIDD_ATTRIBUTES* Attributes);

// The interface's preparsed data, into *PreparsedData; the caller frees it with
// HidD_FreePreparsedData. Nonzero on success; 0 with the reason
// otherwise (linux: EBADMSG for a report descriptor that cannot be parsed, with a line on
// standard error naming the node and the fault).
BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData);

// The capabilities of preparsed data not yet freed. Returns kHidpStatusSuccess (0x00110000,
// not 0) with *Capabilities filled, or kHidpStatusInvalidPreparsedData for data not handed out
// or already freed. The backends set the last-error value as for the other calls; Windows'
// own HidP_GetCaps reports through its status only.
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, HIDP_CAPS* Capabilities);

// Frees preparsed data. Nonzero on success; 0 for data not handed out or already freed.
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData);

// One feature report, ReportBufferLength bytes (the interface's FeatureReportByteLength,
// byte 0 the report ID), sent to the device. Nonzero when the device took it; 0 otherwise, the
// last-error value saying why (another length may be refused: ERROR_INVALID_PARAMETER /
// EINVAL). A 0 does
// not tell whether the device received the report: it may have stored it and then failed.
// The call returns when the report is sent or refused; it may take as long as the device does.
BOOLEAN HidD_SetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength);

// One feature report fetched from the device into ReportBuffer, whose byte 0 holds the report
// ID asked for (0) and whose length is the interface's FeatureReportByteLength. Nonzero when a
// report came back: the buffer then holds it, the report ID in byte 0, bytes the device did
// not send as 0 or as the caller left them. 0 otherwise, with the reason; the buffer's
// contents are then unspecified.
BOOLEAN HidD_GetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength);
// The USB serial number (iSerialNumber) of the device behind an open handle, as NUL-terminated
// UTF-16 in `Buffer` of `BufferLength` bytes (USB allows 126 characters: 254 bytes and the NUL
// suffice). FALSE when the handle is not open, the buffer is too small, or the device reports
// none (Linux and the simulated bus then succeed with an empty string instead). Not one of the
// search's calls: nothing logs it, and the simulated bus does not record it.
BOOLEAN HidD_GetSerialNumberString(HANDLE HidDeviceObject, void* Buffer, ULONG BufferLength);

// Kernel

// Opens an interface by the path the detail call gave, with kOpenExisting. Desired access 0
// (what the search asks for) opens it for HID requests only, without read or write access;
// kGenericRead / kGenericWrite ask for those too. The search passes security attributes that
// ask for an inheritable handle; a backend that starts no process may ignore them (hidraw
// does, its descriptors are close-on-exec). Returns a handle, to be closed with
// CloseHandle, or InvalidHandleValue() with the reason: no such path (ERROR_FILE_NOT_FOUND /
// ENOENT), access denied (ERROR_ACCESS_DENIED / EACCES), in use (ERROR_SHARING_VIOLATION /
// EBUSY) and the like; the search goes on with the next interface. Never returns null.
HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile);

// Closes a handle from CreateFileA, also after its interface has gone. Nonzero on success; 0
// for a value that is no open handle of this backend (ERROR_INVALID_HANDLE / EBADF), which is
// never closed, whatever it names.
BOOL CloseHandle(HANDLE hObject);

// The system's text for dwMessageId, with kFormatMessageFromSystem (kFormatMessageIgnoreInserts
// is accepted and inserts stay as written), into lpBuffer of nSize characters. Returns the
// number of characters stored, not counting the NUL; a system text ends in CR LF. Returns 0 when
// there is no text for the code (ERROR_MR_MID_NOT_FOUND, 317, on Windows) or it does not fit
// with its NUL (ERROR_INSUFFICIENT_BUFFER / ERANGE). Callers never pass
// kFormatMessageAllocateBuffer (the sim and hidraw backends refuse it). On success it leaves
// the last-error value as it was.
DWORD FormatMessageA(DWORD dwFlags, const void* lpSource, DWORD dwMessageId, DWORD dwLanguageId, char* lpBuffer,
                     DWORD nSize, va_list* Arguments);

// The calling thread's last-error value, as the last call of this backend left it (0 before
// any). Reading it changes nothing.
DWORD GetLastError();

// Not a platform function: the last-error value with which this backend's detail size query
// says that it needs a buffer (ERROR_INSUFFICIENT_BUFFER, 122, on Windows; ENOBUFS on Linux).
// The search passes an interface over when the query fails with anything else.
DWORD InsufficientBufferError();

}  // namespace tessarin::api
