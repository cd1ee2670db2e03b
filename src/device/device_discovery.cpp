// The search that walks the present HID interfaces, opens each, reads its IDs and keeps the
// first one that is the keyboard; and the close of the keyboard's handle at unload.
#include <cstring>

#include "device/device_operations.h"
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
    std::string text = HexText(guid.Data1, 32) + "-" + HexText(guid.Data2, 16) + "-" +
                       HexText(guid.Data3, 16) + "-";
    for (std::uint8_t byte : guid.Data4) text += HexByte(byte) + " ";
    return text;
}

}  // namespace

DeviceOperations::DeviceOperations(ConfigReportBuffer& ConfigReport, ApiResultLog& log,
                                   TextDisplay& Text_Msg)
    : ConfigReport_(ConfigReport), log_(log), Text_Msg_(Text_Msg) {}

bool DeviceOperations::FindTheHid() {
    const bool result = WalkInterfaces([](const InterfaceVisit& seen) {
        return IsTargetKeyboard(seen.Attributes) ? WalkStep::Keep : WalkStep::Next;
    });
    if (result)
        QueryDeviceCaps();
    else
        log_.AddLine(" Device not found.");
    return result;
}

bool DeviceOperations::WalkInterfaces(const InterfaceVisitor& visit) {
    DeviceStateRecord& s = DeviceState;
    s.EnumerationDone = false;
    s.DeviceDetected = false;
    s.HandleSecurity.lpSecurityDescriptor = {};
    s.HandleSecurity.bInheritHandle = -1;
    s.HandleSecurity.nLength = sizeof(api::SECURITY_ATTRIBUTES);
    api::GUID HidGuid{};

    api::HidD_GetHidGuid(&HidGuid);
    log_.TakeLastError();
    log_.LogApiResult("GetHidGuid");
    log_.AddLine("  GUID for system HIDs: " + GuidText(HidGuid));

    s.DeviceInfoSet = api::SetupDiGetClassDevsA(&HidGuid, nullptr, nullptr, kInterfaceSetFlags);
    log_.TakeLastError();
    log_.LogApiResult("SetupDiClassDevs");

    std::int32_t MemberIndex = 0;
    do {
        s.MyDeviceInterfaceData.cbSize = sizeof(api::SP_DEVICE_INTERFACE_DATA);
        s.ApiResult = api::SetupDiEnumDeviceInterfaces(s.DeviceInfoSet, nullptr, &HidGuid,
                                                       static_cast<api::DWORD>(MemberIndex),
                                                       &s.MyDeviceInterfaceData);
        log_.TakeLastError();
        log_.LogApiResult("SetupDiEnumDeviceInterfaces");
        if (s.ApiResult == 0)
            s.EnumerationDone = true;
        else
            ExamineInterface(MemberIndex, visit);
        ++MemberIndex;
    } while (!s.EnumerationDone && !s.DeviceDetected);

    s.ApiResult = api::SetupDiDestroyDeviceInfoList(s.DeviceInfoSet);
    log_.TakeLastError();
    log_.LogApiResult("DestroyDeviceInfoList");
    s.DeviceInfoSet = nullptr;
    return s.DeviceDetected;
}

void DeviceOperations::ExamineInterface(std::int32_t MemberIndex, const InterfaceVisitor& visit) {
    DeviceStateRecord& s = DeviceState;
    const api::GUID& classGuid = s.MyDeviceInterfaceData.InterfaceClassGuid;
    log_.AddLine("  DeviceInfoSet for device #" + DecText(MemberIndex, 32) + ": ");
    log_.AddLine("  cbSize = " + DecText(s.MyDeviceInterfaceData.cbSize, 32));
    log_.AddLine("  InterfaceClassGuid.Data1 = " + HexText(classGuid.Data1, 32));
    log_.AddLine("  InterfaceClassGuid.Data2 = " + HexText(classGuid.Data2, 16));
    log_.AddLine("  InterfaceClassGuid.Data3 = " + HexText(classGuid.Data3, 16));
    log_.AddLine("  Flags = " + HexText(s.MyDeviceInterfaceData.Flags, 32));

    // Zero first, so a query that fails without reporting a size is seen as such.
    api::DWORD requiredSize = 0;
    s.ApiResult = api::SetupDiGetDeviceInterfaceDetailA(s.DeviceInfoSet, &s.MyDeviceInterfaceData,
                                                         nullptr, 0, &requiredSize, nullptr);
    log_.TakeLastError();
    const bool sizeReported = s.ApiResult != 0 || log_.LastApiError == api::InsufficientBufferError();
    s.RequiredSize = static_cast<std::int32_t>(requiredSize);
    log_.LogApiResult("SetupDiGetDeviceInterfaceDetail");
    log_.AddLine("  (OK to say too small)");
    log_.AddLine("  Required buffer size for the data: " + DecText(s.RequiredSize, 32));

    // Only a size that holds the header can be filled. At exactly the header's size the fill
    // call gets no room for a path, and the zero byte past the record reads as an empty one.
    // A size past any real path (or negative) is a broken answer, not one to allocate.
    constexpr auto kHeaderSize = static_cast<std::int32_t>(sizeof(s.MyDeviceInterfaceDetailData.cbSize));
    static_assert(kDevicePathOffset == kHeaderSize, "the path starts right after the header");
    if (!sizeReported || s.RequiredSize < kHeaderSize || s.RequiredSize > kMaxDetailSize) {
        log_.AddLine("  No usable size for the detail record: interface passed over.");
        return;
    }

    s.MyDeviceInterfaceDetailData.cbSize = sizeof(api::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // A fresh allocation, so that nothing of a longer record before lies past this one's end.
    s.DetailBuffer = std::vector<std::uint8_t>(static_cast<std::size_t>(s.RequiredSize) + 1, 0);
    std::memcpy(s.DetailBuffer.data(), &s.MyDeviceInterfaceDetailData.cbSize,
                sizeof(s.MyDeviceInterfaceDetailData.cbSize));

    requiredSize = static_cast<api::DWORD>(s.RequiredSize);
    s.ApiResult = api::SetupDiGetDeviceInterfaceDetailA(
        s.DeviceInfoSet, &s.MyDeviceInterfaceData,
        reinterpret_cast<api::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(s.DetailBuffer.data()),
        requiredSize, &requiredSize, nullptr);
    log_.TakeLastError();
    log_.LogApiResult(" Result of second call: ");
    log_.AddLine("  MyDeviceInterfaceDetailData.cbSize: " +
                 DecText(s.MyDeviceInterfaceDetailData.cbSize, 32));

    ReadDevicePath();
    log_.AddLine("  Device pathname: ");
    log_.AddLine("    " + s.DevicePath);

    s.HIDHandle = api::CreateFileA(s.DevicePath.c_str(), 0, api::kFileShareRead | api::kFileShareWrite,
                                   &s.HandleSecurity, api::kOpenExisting, 0, nullptr);
    log_.TakeLastError();
    const std::uint32_t openError = log_.LastApiError;
    log_.LogApiResult("CreateFile");
    log_.AddLine("  Returned handle: " + HexText(HandleBits(s.HIDHandle), 32) + "h");

    s.HidAttributes.Size = sizeof(api::HIDD_ATTRIBUTES);
    const api::BOOLEAN attributesRead = api::HidD_GetAttributes(s.HIDHandle, &s.HidAttributes);
    s.ApiResult = attributesRead;
    log_.TakeLastError();
    const std::uint32_t attributesError = log_.LastApiError;
    log_.LogApiResult("HidD_GetAttributes");
    log_.AddLine(attributesRead != 0 ? "  HIDD_ATTRIBUTES structure filled without error."
                                     : "  Error in filling HIDD_ATTRIBUTES structure.");
    log_.AddLine("  Structure size: " + DecText(s.HidAttributes.Size, 32));
    log_.AddLine("  Vendor ID: " + HexText(s.HidAttributes.VendorID, 16));
    log_.AddLine("  Product ID: " + HexText(s.HidAttributes.ProductID, 16));
    log_.AddLine("  Version Number: " + HexText(s.HidAttributes.VersionNumber, 16));

    const InterfaceVisit seen{MemberIndex, s.HasHandle(), openError, attributesRead != 0, attributesError,
                              s.HidAttributes};
    if (visit(seen) == WalkStep::Keep) {
        log_.AddLine("  My device detected");
        s.DeviceDetected = true;
        return;
    }
    if (s.HasHandle()) {
        s.ApiResult = api::CloseHandle(s.HIDHandle);
        log_.TakeLastError();
        s.HIDHandle = nullptr;
    }
    log_.LogApiResult("CloseHandle");
}

void DeviceOperations::ReadDevicePath() {
    DeviceStateRecord& s = DeviceState;
    const auto* path = reinterpret_cast<const char*>(s.DetailBuffer.data()) + kDevicePathOffset;
    const std::size_t room = s.DetailBuffer.size() - kDevicePathOffset;
    const void* end = std::memchr(path, 0, room);
    s.DevicePath.assign(path, end ? static_cast<const char*>(end) - path : room);
}

void DeviceOperations::CloseDevice() {
    DeviceStateRecord& s = DeviceState;
    if (!s.HasHandle()) return;
    s.ApiResult = api::CloseHandle(s.HIDHandle);
    log_.TakeLastError();
    s.HIDHandle = nullptr;
    log_.LogApiResult("CloseHandle (HIDHandle)");
}

}  // namespace tessarin
