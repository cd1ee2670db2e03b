// A platform with no HID devices to offer: each call fails with ERROR_NOT_SUPPORTED, and each
// optional answer is its "not known" value. The whole backend contract fits on one page.
#include <cstdarg>
#include <memory>
#include <optional>
#include <string>

#include "device/api_declarations.h"
#include "device/arrivals.h"
#include "device/interface_identity.h"
#include "device/keyboard_lock.h"
#include "device/transfer_facts.h"

namespace tessarin {
namespace api {
namespace {

// Each thread has its own value, as on Windows, so a failure on one thread does not change what
// GetLastError answers on another. It is 0 until the thread's first failing call.
thread_local DWORD lastError = 0;

// Result is deduced from the argument, which is why callers write BOOL{0} or BOOLEAN{0}: a plain 0
// would deduce int instead of the function's own return type.
template <typename Result>
Result NotSupported(Result failure) {
    lastError = kErrorNotSupported;
    return failure;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsA(const GUID*, const char*, HWND, DWORD) { return NotSupported(InvalidHandleValue()); }

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO, SP_DEVINFO_DATA*, const GUID*, DWORD, SP_DEVICE_INTERFACE_DATA*) {
    return NotSupported(BOOL{0});
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO, SP_DEVICE_INTERFACE_DATA*, SP_DEVICE_INTERFACE_DETAIL_DATA_A*, DWORD,
                                      DWORD*, SP_DEVINFO_DATA*) {
    return NotSupported(BOOL{0});
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO) { return NotSupported(BOOL{0}); }

// With no return value to hand through NotSupported, the failure shows in the last error alone,
// and the caller's GUID stays unwritten.
void HidD_GetHidGuid(GUID*) { lastError = kErrorNotSupported; }

BOOLEAN HidD_GetAttributes(HANDLE, HIDD_ATTRIBUTES*) { return NotSupported(BOOLEAN{0}); }

BOOLEAN HidD_GetPreparsedData(HANDLE, PHIDP_PREPARSED_DATA*) { return NotSupported(BOOLEAN{0}); }

// HidP_GetCaps reports by status code, so its failure value is an error status and not a zero.
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA, HIDP_CAPS*) { return NotSupported(kHidpStatusInvalidPreparsedData); }

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA) { return NotSupported(BOOLEAN{0}); }

BOOLEAN HidD_SetFeature(HANDLE, void*, ULONG) { return NotSupported(BOOLEAN{0}); }

BOOLEAN HidD_GetFeature(HANDLE, void*, ULONG) { return NotSupported(BOOLEAN{0}); }

BOOLEAN HidD_GetSerialNumberString(HANDLE, void*, ULONG) { return NotSupported(BOOLEAN{0}); }

HANDLE CreateFileA(const char*, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE) {
    return NotSupported(InvalidHandleValue());
}

BOOL CloseHandle(HANDLE) { return NotSupported(BOOL{0}); }

DWORD FormatMessageA(DWORD, const void*, DWORD, DWORD, char*, DWORD, va_list*) { return NotSupported(DWORD{0}); }

// Reads without going through NotSupported, which would overwrite the value. No call here sets it
// back to 0, so after a thread's first failure it stays at not supported.
DWORD GetLastError() { return lastError; }

DWORD InsufficientBufferError() { return kErrorInsufficientBuffer; }

}  // namespace api

std::optional<std::uint32_t> ReceivedFeatureLength(api::HANDLE) { return std::nullopt; }

// Nothing is ever sent: its one failure, not supported, is one of Windows' refusals.
std::span<const std::uint32_t> SendRefusals() { return kWindowsSendRefusals; }

std::optional<InterfaceIds> InterfaceIdentity(const std::string&) { return std::nullopt; }

InterfaceLocation InterfaceLocationOf(const std::string&) { return {}; }

std::optional<UnopenedListing> InterfacesWithIds(std::uint16_t, std::uint16_t) { return std::nullopt; }

std::string OpenRemedy(const std::string&) { return {}; }

std::optional<KeyboardLock> LockKeyboard(api::HANDLE, std::string_view, std::chrono::milliseconds, LockFailure& why,
                                         bool (*)()) {
    // Cleared first, so that no flag of an earlier attempt stands beside the new error. Neither
    // the wait nor the stop function is consulted: the refusal comes at once.
    why = {};
    why.error = api::kErrorNotSupported;
    return std::nullopt;
}

// The reason goes out as text through `why`; the last-error value is not touched.
std::unique_ptr<ArrivalMonitor> OpenArrivalMonitor(std::string& why) {
    why = "this build has no HID backend";
    return nullptr;
}

}  // namespace tessarin
