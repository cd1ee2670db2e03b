// ApiDeclarations on Windows: each function hands its arguments to the platform's own, with the
// SDK's records, so the sizes the device layer writes are the platform's (28/5/12 on 32-bit,
// 32/8/24 on 64-bit) and every last-error value is the one Windows left.
#include "device/api_declarations.h"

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

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, const char* Enumerator, HWND hwndParent,
                              DWORD Flags) {
    return ::SetupDiGetClassDevsA(ClassGuid, Enumerator, hwndParent, Flags);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
    return ::SetupDiEnumDeviceInterfaces(DeviceInfoSet, DeviceInfoData, InterfaceClassGuid,
                                         MemberIndex, DeviceInterfaceData);
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                      SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, DWORD* RequiredSize,
                                      SP_DEVINFO_DATA* DeviceInfoData) {
    return ::SetupDiGetDeviceInterfaceDetailA(DeviceInfoSet, DeviceInterfaceData,
                                              DeviceInterfaceDetailData,
                                              DeviceInterfaceDetailDataSize, RequiredSize,
                                              DeviceInfoData);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    return ::SetupDiDestroyDeviceInfoList(DeviceInfoSet);
}

void HidD_GetHidGuid(GUID* HidGuid) { ::HidD_GetHidGuid(HidGuid); }

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, HIDD_ATTRIBUTES* Attributes) {
    return ::HidD_GetAttributes(HidDeviceObject, Attributes);
}

BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
    return ::HidD_GetPreparsedData(HidDeviceObject, PreparsedData);
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, HIDP_CAPS* Capabilities) {
    return ::HidP_GetCaps(PreparsedData, Capabilities);
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
    return ::HidD_FreePreparsedData(PreparsedData);
}

BOOLEAN HidD_SetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength) {
    return ::HidD_SetFeature(HidDeviceObject, ReportBuffer, ReportBufferLength);
}

BOOLEAN HidD_GetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength) {
    return ::HidD_GetFeature(HidDeviceObject, ReportBuffer, ReportBufferLength);
}

BOOLEAN HidD_GetSerialNumberString(HANDLE HidDeviceObject, void* Buffer, ULONG BufferLength) {
    return ::HidD_GetSerialNumberString(HidDeviceObject, Buffer, BufferLength);
}

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    return ::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                         dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

BOOL CloseHandle(HANDLE hObject) { return ::CloseHandle(hObject); }

DWORD FormatMessageA(DWORD dwFlags, const void* lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     char* lpBuffer, DWORD nSize, va_list* Arguments) {
    return ::FormatMessageA(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize,
                            Arguments);
}

DWORD GetLastError() { return ::GetLastError(); }

DWORD InsufficientBufferError() { return ERROR_INSUFFICIENT_BUFFER; }

}  // namespace tessarin::api
