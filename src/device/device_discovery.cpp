// The search that walks the present HID interfaces, opens each, reads its IDs and keeps the
// first one that is the keyboard; and the close of the keyboard's handle at unload.
#include <cstring>
#include <string>

#include "device/device_operations.h"
#include "device/interface_identity.h"
#include "device/target_identity.h"
#include "text/unicode_text.h"
#include "log/number_text.h"

namespace tessarin {
namespace {

constexpr api::DWORD kInterfaceSetFlags = api::kDigcfPresent | api::kDigcfDeviceInterface;
constexpr std::size_t kDevicePathOffset = offsetof(api::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
// No device interface path comes near this; a larger size is a broken answer, not a path.
constexpr std::int32_t kMaxDetailSize = 64 * 1024;

std::int64_t HandleBits(api::HANDLE handle) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

std::string GuidText(const api::GUID& guid) {
    std::string text = HexText(guid.Data1, 32) + "-" + HexText(guid.Data2, 16) + "-" + HexText(guid.Data3, 16) + "-";
    for (std::uint8_t byte : guid.Data4) text += HexByte(byte) + " ";
    return text;
}

}  // namespace

// The working records of one search, created with it and gone when it ends.
struct DeviceOperations::SearchRecords {
    api::HDEVINFO DeviceInfoSet = nullptr;
    api::SP_DEVICE_INTERFACE_DATA MyDeviceInterfaceData{};
    api::SP_DEVICE_INTERFACE_DETAIL_DATA_A MyDeviceInterfaceDetailData{};
    std::vector<std::uint8_t> DetailBuffer;
    std::int32_t RequiredSize = 0;
};

DeviceOperations::DeviceOperations(ConfigReportBuffer& ConfigReport, ApiResultLog& log)
    : ConfigReport_(ConfigReport), log_(log) {}

SearchOutcome DeviceOperations::FindTheHid() {
    SearchOutcome outcome = WalkInterfaces([](const InterfaceOutcome& seen) {
        // The match test reads the record as the query left it, as the search has always done.
        return IsTargetKeyboard(seen.Attributes.VendorID, seen.Attributes.ProductID) ? WalkStep::Keep : WalkStep::Next;
    });
    if (!outcome.Kept()) log_.AddLine(" Device not found.");
    return outcome;
}

void DeviceOperations::StartSearch() {
    DeviceStateRecord& s = DeviceState;
    s.EnumerationDone = false;
    s.DeviceDetected = false;
    s.HandleSecurity.lpSecurityDescriptor = {};
    s.HandleSecurity.bInheritHandle = -1;
    s.HandleSecurity.nLength = sizeof(api::SECURITY_ATTRIBUTES);
}

SearchOutcome DeviceOperations::WalkKeyboardInterfaces(const InterfaceVisitor& visit,
                                                       const InterfaceReceiver& receive) {
    const std::optional<UnopenedListing> listing = InterfacesWithIds(TargetVendorId, TargetProductId);
    if (!listing) return WalkInterfaces(visit, receive);
    DeviceStateRecord& s = DeviceState;
    StartSearch();
    SearchOutcome outcome;
    if (listing->Error != 0) {
        log_.LastApiError = listing->Error;
        log_.LogApiResult(" Listing " + listing->Source);
        outcome.ListingFailed = ListingFailure{"reading " + listing->Source, listing->Error};
        return outcome;
    }
    log_.AddLine(" Interfaces with the keyboard's IDs in " + listing->Source + ": " +
                 DecText(static_cast<std::int64_t>(listing->Interfaces.size()), 32) + "; " +
                 DecText(static_cast<std::int64_t>(listing->Others), 32) +
                 " other devices passed over by their IDs, not opened");
    for (std::size_t i = 0; i < listing->Interfaces.size() && !s.DeviceDetected; ++i) {
        const UnopenedInterface& listed = listing->Interfaces[i];
        InterfaceOutcome seen;
        seen.MemberIndex = static_cast<std::int32_t>(i);
        seen.Device = listed.Device;
        seen.ListedCaps = listed.Caps;
        s.DevicePath = listed.DevicePath;
        OpenAndVisit(seen, visit, receive);
        outcome.Interfaces.push_back(std::move(seen));
    }
    s.EnumerationDone = true;
    if (s.DeviceDetected) outcome.Interfaces.back().Caps = QueryDeviceCaps();
    return outcome;
}

SearchOutcome DeviceOperations::WalkInterfaces(const InterfaceVisitor& visit, const InterfaceReceiver& receive) {
    DeviceStateRecord& s = DeviceState;
    SearchRecords search;
    SearchOutcome outcome;
    StartSearch();
    api::GUID HidGuid{};

    api::HidD_GetHidGuid(&HidGuid);
    log_.TakeLastError();
    log_.LogApiResult("GetHidGuid");
    log_.AddLine("  GUID for system HIDs: " + GuidText(HidGuid));

    search.DeviceInfoSet = api::SetupDiGetClassDevsA(&HidGuid, nullptr, nullptr, kInterfaceSetFlags);
    log_.TakeLastError();
    // The walk goes on over the invalid set as it always has; its caller learns why it is empty.
    if (search.DeviceInfoSet == api::InvalidHandleValue())
        outcome.ListingFailed = ListingFailure{"SetupDiGetClassDevsA", log_.LastApiError};
    log_.LogApiResult("SetupDiClassDevs");

    std::int32_t MemberIndex = 0;
    do {
        search.MyDeviceInterfaceData.cbSize = sizeof(api::SP_DEVICE_INTERFACE_DATA);
        s.ApiResult =
            api::SetupDiEnumDeviceInterfaces(search.DeviceInfoSet, nullptr, &HidGuid,
                                             static_cast<api::DWORD>(MemberIndex), &search.MyDeviceInterfaceData);
        log_.TakeLastError();
        log_.LogApiResult("SetupDiEnumDeviceInterfaces");
        if (s.ApiResult == 0)
            s.EnumerationDone = true;
        else
            outcome.Interfaces.push_back(ExamineInterface(search, MemberIndex, visit, receive));
        ++MemberIndex;
    } while (!s.EnumerationDone && !s.DeviceDetected);

    s.ApiResult = api::SetupDiDestroyDeviceInfoList(search.DeviceInfoSet);
    log_.TakeLastError();
    log_.LogApiResult("DestroyDeviceInfoList");
    if (s.DeviceDetected) outcome.Interfaces.back().Caps = QueryDeviceCaps();
    return outcome;
}

InterfaceOutcome DeviceOperations::ExamineInterface(SearchRecords& search, std::int32_t MemberIndex,
                                                    const InterfaceVisitor& visit, const InterfaceReceiver& receive) {
    DeviceStateRecord& s = DeviceState;
    InterfaceOutcome seen;
    seen.MemberIndex = MemberIndex;
    const api::GUID& classGuid = search.MyDeviceInterfaceData.InterfaceClassGuid;
    log_.AddLine("  DeviceInfoSet for device #" + DecText(MemberIndex, 32) + ": ");
    log_.AddLine("  cbSize = " + DecText(search.MyDeviceInterfaceData.cbSize, 32));
    log_.AddLine("  InterfaceClassGuid.Data1 = " + HexText(classGuid.Data1, 32));
    log_.AddLine("  InterfaceClassGuid.Data2 = " + HexText(classGuid.Data2, 16));
    log_.AddLine("  InterfaceClassGuid.Data3 = " + HexText(classGuid.Data3, 16));
    log_.AddLine("  Flags = " + HexText(search.MyDeviceInterfaceData.Flags, 32));

    // Zero first, so a query that fails without reporting a size is seen as such.
    api::DWORD requiredSize = 0;
    s.ApiResult = api::SetupDiGetDeviceInterfaceDetailA(search.DeviceInfoSet, &search.MyDeviceInterfaceData, nullptr, 0,
                                                        &requiredSize, nullptr);
    log_.TakeLastError();
    const bool sizeReported = s.ApiResult != 0 || log_.LastApiError == api::InsufficientBufferError();
    search.RequiredSize = static_cast<std::int32_t>(requiredSize);
    log_.LogApiResult("SetupDiGetDeviceInterfaceDetail");
    log_.AddLine("  (OK to say too small)");
    log_.AddLine("  Required buffer size for the data: " + DecText(search.RequiredSize, 32));

    // Only a size that holds the header can be filled. At exactly the header's size the fill
    // call gets no room for a path, and the zero byte past the record reads as an empty one.
    // A size past any real path (or negative) is a broken answer, not one to allocate.
    constexpr auto kHeaderSize = static_cast<std::int32_t>(sizeof(search.MyDeviceInterfaceDetailData.cbSize));
    static_assert(kDevicePathOffset == kHeaderSize, "the path starts right after the header");
    if (!sizeReported || search.RequiredSize < kHeaderSize || search.RequiredSize > kMaxDetailSize) {
        log_.AddLine("  No usable size for the detail record: interface passed over.");
        return seen;
    }

    search.MyDeviceInterfaceDetailData.cbSize = sizeof(api::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // A fresh allocation, so that nothing of a longer record before lies past this one's end.
    search.DetailBuffer = std::vector<std::uint8_t>(static_cast<std::size_t>(search.RequiredSize) + 1, 0);
    std::memcpy(search.DetailBuffer.data(), &search.MyDeviceInterfaceDetailData.cbSize,
                sizeof(search.MyDeviceInterfaceDetailData.cbSize));

    requiredSize = static_cast<api::DWORD>(search.RequiredSize);
    s.ApiResult = api::SetupDiGetDeviceInterfaceDetailA(
        search.DeviceInfoSet, &search.MyDeviceInterfaceData,
        reinterpret_cast<api::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(search.DetailBuffer.data()), requiredSize,
        &requiredSize, nullptr);
    log_.TakeLastError();
    log_.LogApiResult(" Result of second call: ");
    log_.AddLine("  MyDeviceInterfaceDetailData.cbSize: " + DecText(search.MyDeviceInterfaceDetailData.cbSize, 32));

    ReadDevicePath(search);
    OpenAndVisit(seen, visit, receive);
    return seen;
}

void DeviceOperations::OpenAndVisit(InterfaceOutcome& seen, const InterfaceVisitor& visit,
                                    const InterfaceReceiver& receive) {
    DeviceStateRecord& s = DeviceState;
    seen.DevicePath = s.DevicePath;
    log_.AddLine("  Device pathname: ");
    log_.AddLine("    " + s.DevicePath);

    s.HIDHandle = api::CreateFileA(s.DevicePath.c_str(), 0, api::kFileShareRead | api::kFileShareWrite,
                                   &s.HandleSecurity, api::kOpenExisting, 0, nullptr);
    log_.TakeLastError();
    seen.Opened = s.HasHandle();
    seen.OpenError = log_.LastApiError;
    log_.LogApiResult("CreateFile");
    log_.AddLine("  Returned handle: " + HexText(HandleBits(s.HIDHandle), 32) + "h");

    s.HidAttributes.Size = sizeof(api::HIDD_ATTRIBUTES);
    const api::BOOLEAN attributesRead = api::HidD_GetAttributes(s.HIDHandle, &s.HidAttributes);
    s.ApiResult = attributesRead;
    log_.TakeLastError();
    seen.AttributesRead = attributesRead != 0;
    seen.AttributesError = log_.LastApiError;
    seen.Attributes = s.HidAttributes;
    seen.IsKeyboard = seen.AttributesRead && IsTargetKeyboard(s.HidAttributes.VendorID, s.HidAttributes.ProductID);
    log_.LogApiResult("HidD_GetAttributes");
    log_.AddLine(seen.AttributesRead ? "  HIDD_ATTRIBUTES structure filled without error."
                                     : "  Error in filling HIDD_ATTRIBUTES structure.");
    log_.AddLine("  Structure size: " + DecText(s.HidAttributes.Size, 32));
    log_.AddLine("  Vendor ID: " + HexText(s.HidAttributes.VendorID, 16));
    log_.AddLine("  Product ID: " + HexText(s.HidAttributes.ProductID, 16));
    log_.AddLine("  Version Number: " + HexText(s.HidAttributes.VersionNumber, 16));

    const WalkStep step = visit(seen);
    if (step == WalkStep::Keep) {
        log_.AddLine("  My device detected");
        s.DeviceDetected = true;
        seen.Kept = true;
        return;
    }
    if ((step == WalkStep::ReadCapsThenNext || step == WalkStep::HandOverThenNext) && seen.Opened) {
        // Each interface's own record: a query that reads nothing shows zeros, not another's.
        s.DeviceCaps = {};
        seen.Caps = QueryDeviceCaps();
    }
    if (step == WalkStep::HandOverThenNext && receive && s.HasHandle()) {
        receive(s.HIDHandle, seen);
        s.HIDHandle = nullptr;
        // Detected as the window's search detects its keyboard; another session makes its transfers.
        log_.AddLine("  My device detected");
        return;
    }
    if (s.HasHandle()) {
        s.ApiResult = api::CloseHandle(s.HIDHandle);
        log_.TakeLastError();
        s.HIDHandle = nullptr;
    }
    log_.LogApiResult("CloseHandle");
    return;
}

std::string DeviceOperations::SerialNumber() const {
    if (!DeviceState.HasHandle()) return {};
    // USB string descriptors hold at most 126 characters.
    char16_t wide[128] = {};
    if (!api::HidD_GetSerialNumberString(DeviceState.HIDHandle, wide, sizeof wide - sizeof wide[0])) return {};
    return Utf8FromUtf16(std::u16string_view(wide, std::char_traits<char16_t>::length(wide)));
}

void DeviceOperations::ReadDevicePath(const SearchRecords& search) {
    const auto* path = reinterpret_cast<const char*>(search.DetailBuffer.data()) + kDevicePathOffset;
    const std::size_t room = search.DetailBuffer.size() - kDevicePathOffset;
    const void* end = std::memchr(path, 0, room);
    DeviceState.DevicePath.assign(path, end ? static_cast<const char*>(end) - path : room);
}

void DeviceOperations::CloseDevice() {
    DeviceStateRecord& s = DeviceState;
    if (!s.HasHandle()) return;
    s.ApiResult = api::CloseHandle(s.HIDHandle);
    log_.TakeLastError();
    s.HIDHandle = nullptr;
    log_.LogApiResult("CloseHandle (HIDHandle)");
}

void DeviceOperations::TakeKeyboard(api::HANDLE handle, const std::string& path, const api::HIDP_CAPS& caps) {
    ForgetKeyboard();
    DeviceState.HIDHandle = handle;
    DeviceState.DevicePath = path;
    DeviceState.DeviceCaps = caps;
    DeviceState.DeviceDetected = true;
}

void DeviceOperations::ForgetKeyboard() {
    CloseDevice();
    DeviceState.DeviceDetected = false;
    DeviceState.DeviceCaps = {};
}

}  // namespace tessarin
