// ApiDeclarations on Linux: the setup calls walk a snapshot of the hidraw interfaces, the kernel
// calls open and close hidraw nodes, and the HID calls are hidraw ioctls. The last-error value
// is errno, and the message texts are the C library's.
//
// Every call that fails leaves the errno of what failed; every call that succeeds leaves 0, as
// the Windows calls leave ERROR_SUCCESS, except HidD_GetHidGuid and FormatMessageA, which leave
// errno as it was. Where Windows has a code of its own, the nearest errno stands in for it:
//   ERROR_INSUFFICIENT_BUFFER (122)   ENOBUFS  "No buffer space available"
//   ERROR_NO_MORE_ITEMS (259)         ENODATA  "No data available"
//   ERROR_INVALID_HANDLE (6)          EBADF    "Bad file descriptor"
//   ERROR_INVALID_USER_BUFFER (1784), ERROR_INVALID_PARAMETER (87)   EINVAL
//   a message that does not fit the lookup buffer (122)               ERANGE
//   a report descriptor that cannot be parsed                         EBADMSG
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "device/api_declarations.h"
#include "device/linux/hidraw_backend.h"
#include "device/linux/report_descriptor.h"
#include "text/unicode_text.h"
#include "device/transfer_facts.h"

namespace tessarin::api {
// What HidD_GetPreparsedData hands out: the record of the handle's own collection.
struct HIDP_PREPARSED_DATA {
    HIDP_CAPS caps;
};

namespace {

using hidraw::CurrentSystemRoots;

// The largest length an ioctl request number can carry.
constexpr ULONG kMaxIoctlLength = _IOC_SIZEMASK;

struct DeviceSet {
    std::vector<hidraw::InterfaceEntry> interfaces;
};

struct OpenInterface {
    std::string node;
    std::size_t collection;
    // What HIDIOCGFEATURE returned last on this handle: the answer's length, report ID included.
    std::optional<std::uint32_t> receivedLength;
};

// Every session of the process shares these tables, also from several threads at once (see
// api_declarations.h): the mutex guards them, and is never held across an ioctl or an open.
// A set, a handle's entry and preparsed data are each used by the one session that holds them.
struct Tables {
    std::mutex mutex;
    std::map<const void*, std::unique_ptr<DeviceSet>> sets;
    std::map<int, OpenInterface> handles;  // by file descriptor
    std::map<const void*, std::unique_ptr<HIDP_PREPARSED_DATA>> preparsed;
};

Tables& State() {
    static Tables tables;
    return tables;
}

template <typename T>
T Failed(int error, T result) {
    errno = error;
    return result;
}

template <typename T>
T Succeeded(T result) {
    errno = 0;
    return result;
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

DeviceSet* FindSet(HDEVINFO set) {
    const std::lock_guard hold(State().mutex);
    const auto it = State().sets.find(set);
    return it == State().sets.end() ? nullptr : it->second.get();
}

// The descriptor of a handle this backend opened, or -1.
int FindDescriptor(HANDLE handle) {
    const auto bits = reinterpret_cast<std::intptr_t>(handle);
    if (bits < 0 || bits > INT32_MAX) return -1;
    const std::lock_guard hold(State().mutex);
    return State().handles.count(static_cast<int>(bits)) ? static_cast<int>(bits) : -1;
}

// glibc's strerror_r returns the text; the POSIX one returns 0 and fills the buffer.
[[maybe_unused]] const char* MessageText(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* MessageText(const char* result, const char*) { return result; }

// The node's report descriptor, or an errno. HIDIOCGRDESC refuses lengths above 4095, one
// short of the largest a device may have; the device's sysfs file holds the same bytes.
int ReadDescriptor(int fd, std::vector<std::uint8_t>& bytes) {
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) return errno;
    if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) return EBADMSG;
    if (size < HID_MAX_DESCRIPTOR_SIZE) {
        hidraw_report_descriptor descriptor{};
        descriptor.size = static_cast<std::uint32_t>(size);
        if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) return errno;
        bytes.assign(descriptor.value, descriptor.value + descriptor.size);
        return 0;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    if (const int error = hidraw::ReadSysfsDescriptor(st.st_rdev, CurrentSystemRoots(), bytes)) return error;
    // Fewer bytes than the node has: not the whole descriptor, or not this node's.
    return bytes.size() == static_cast<std::size_t>(size) ? 0 : EIO;
}

}  // namespace

// Setup library

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, const char* Enumerator, HWND, DWORD Flags) {
    if (ClassGuid == nullptr || Enumerator != nullptr || (Flags & kDigcfDeviceInterface) == 0)
        return Failed(EINVAL, InvalidHandleValue());
    auto set = std::make_unique<DeviceSet>();
    // A set of another class is empty: every interface here is a HID interface.
    if (SameGuid(*ClassGuid, kHidGuid)) {
        hidraw::InterfaceList list = hidraw::ListInterfaces(CurrentSystemRoots());
        if (list.error != 0) return Failed(list.error, InvalidHandleValue());
        set->interfaces = std::move(list.interfaces);
    }
    HDEVINFO handle = set.get();
    const std::lock_guard hold(State().mutex);
    State().sets.emplace(handle, std::move(set));
    return Succeeded(handle);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
    const DeviceSet* set = FindSet(DeviceInfoSet);
    if (set == nullptr) return Failed(EBADF, BOOL{0});
    if (DeviceInfoData != nullptr || InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr ||
        DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Failed(EINVAL, BOOL{0});
    if (!SameGuid(*InterfaceClassGuid, kHidGuid) || MemberIndex >= set->interfaces.size())
        return Failed(ENODATA, BOOL{0});
    DeviceInterfaceData->InterfaceClassGuid = kHidGuid;
    DeviceInterfaceData->Flags = kSpintActive;
    // Ties the record to its interface, as Windows keeps a reference there.
    DeviceInterfaceData->Reserved = MemberIndex + 1;
    return Succeeded(BOOL{1});
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, DWORD* RequiredSize,
                                      SP_DEVINFO_DATA* DeviceInfoData) {
    const DeviceSet* set = FindSet(DeviceInfoSet);
    if (set == nullptr) return Failed(EBADF, BOOL{0});
    if (DeviceInterfaceData == nullptr || DeviceInfoData != nullptr ||
        DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || DeviceInterfaceData->Reserved == 0 ||
        DeviceInterfaceData->Reserved > set->interfaces.size())
        return Failed(EINVAL, BOOL{0});
    const std::string& path = set->interfaces[DeviceInterfaceData->Reserved - 1].devicePath;
    constexpr std::size_t kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const auto needed = static_cast<DWORD>(kPathOffset + path.size() + 1);

    if (DeviceInterfaceDetailData == nullptr) {
        if (DeviceInterfaceDetailDataSize != 0) return Failed(EINVAL, BOOL{0});
        if (RequiredSize != nullptr) *RequiredSize = needed;
        return Failed(ENOBUFS, BOOL{0});
    }
    if (DeviceInterfaceDetailDataSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return Failed(EINVAL, BOOL{0});
    DWORD cbSize = 0;
    std::memcpy(&cbSize, DeviceInterfaceDetailData, sizeof cbSize);
    if (cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return Failed(EINVAL, BOOL{0});
    if (RequiredSize != nullptr) *RequiredSize = needed;
    if (DeviceInterfaceDetailDataSize < needed) return Failed(ENOBUFS, BOOL{0});
    std::memcpy(reinterpret_cast<char*>(DeviceInterfaceDetailData) + kPathOffset, path.c_str(), path.size() + 1);
    return Succeeded(BOOL{1});
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    const std::lock_guard hold(State().mutex);
    if (State().sets.erase(DeviceInfoSet) == 0) return Failed(EBADF, BOOL{0});
    return Succeeded(BOOL{1});
}

// HID class library

void HidD_GetHidGuid(GUID* HidGuid) {
    if (HidGuid != nullptr) *HidGuid = kHidGuid;
}

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, HIDD_ATTRIBUTES* Attributes) {
    const int fd = FindDescriptor(HidDeviceObject);
    if (fd < 0) return Failed(EBADF, BOOLEAN{0});
    if (Attributes == nullptr) return Failed(EINVAL, BOOLEAN{0});
    hidraw_devinfo info{};
    if (ioctl(fd, HIDIOCGRAWINFO, &info) < 0) return BOOLEAN{0};
    Attributes->Size = sizeof(HIDD_ATTRIBUTES);
    // The kernel's fields are signed: IDs of 0x8000 and above would come out negative.
    Attributes->VendorID = static_cast<std::uint16_t>(info.vendor);
    Attributes->ProductID = static_cast<std::uint16_t>(info.product);
    struct stat st {};
    Attributes->VersionNumber = fstat(fd, &st) == 0 ? hidraw::UsbVersion(st.st_rdev, CurrentSystemRoots()) : 0;
    return Succeeded(BOOLEAN{1});
}

BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
    const int fd = FindDescriptor(HidDeviceObject);
    if (fd < 0) return Failed(EBADF, BOOLEAN{0});
    if (PreparsedData == nullptr) return Failed(EINVAL, BOOLEAN{0});
    OpenInterface opened;
    {
        const std::lock_guard hold(State().mutex);
        opened = State().handles[fd];
    }
    std::vector<std::uint8_t> bytes;
    if (const int error = ReadDescriptor(fd, bytes); error != 0) return Failed(error, BOOLEAN{0});

    const DescriptorCaps caps = ComputeCollectionCaps(bytes);
    if (!caps.Accepted()) {
        // The log has room only for the errno text; the reason goes where a technician looks.
        std::fprintf(stderr, "tessarin: the report descriptor of %s is malformed: %s\n", opened.node.c_str(),
                     caps.error.c_str());
        return Failed(EBADMSG, BOOLEAN{0});
    }
    if (opened.collection >= caps.collections.size()) return Failed(ENOENT, BOOLEAN{0});
    auto data = std::make_unique<HIDP_PREPARSED_DATA>(HIDP_PREPARSED_DATA{caps.collections[opened.collection]});
    *PreparsedData = data.get();
    const std::lock_guard hold(State().mutex);
    State().preparsed.emplace(data.get(), std::move(data));
    return Succeeded(BOOLEAN{1});
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, HIDP_CAPS* Capabilities) {
    const std::lock_guard hold(State().mutex);
    const auto it = State().preparsed.find(PreparsedData);
    if (it == State().preparsed.end() || Capabilities == nullptr)
        return Failed(EINVAL, kHidpStatusInvalidPreparsedData);
    *Capabilities = it->second->caps;
    return Succeeded(kHidpStatusSuccess);
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
    const std::lock_guard hold(State().mutex);
    if (State().preparsed.erase(PreparsedData) == 0) return Failed(EINVAL, BOOLEAN{0});
    return Succeeded(BOOLEAN{1});
}

BOOLEAN HidD_SetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength) {
    const int fd = FindDescriptor(HidDeviceObject);
    if (fd < 0) return Failed(EBADF, BOOLEAN{0});
    if (ReportBuffer == nullptr || ReportBufferLength == 0 || ReportBufferLength > kMaxIoctlLength)
        return Failed(EINVAL, BOOLEAN{0});
    if (ioctl(fd, HIDIOCSFEATURE(ReportBufferLength), ReportBuffer) < 0) return BOOLEAN{0};
    return Succeeded(BOOLEAN{1});
}

BOOLEAN HidD_GetFeature(HANDLE HidDeviceObject, void* ReportBuffer, ULONG ReportBufferLength) {
    const int fd = FindDescriptor(HidDeviceObject);
    if (fd < 0) return Failed(EBADF, BOOLEAN{0});
    if (ReportBuffer == nullptr || ReportBufferLength == 0 || ReportBufferLength > kMaxIoctlLength)
        return Failed(EINVAL, BOOLEAN{0});
    // The report ID asked for is byte 0 of the buffer; the answer comes back in its place.
    const int received = ioctl(fd, HIDIOCGFEATURE(ReportBufferLength), ReportBuffer);
    if (received < 0) return BOOLEAN{0};
    const std::lock_guard hold(State().mutex);
    State().handles[fd].receivedLength = static_cast<std::uint32_t>(received);
    return Succeeded(BOOLEAN{1});
}

BOOLEAN HidD_GetSerialNumberString(HANDLE HidDeviceObject, void* Buffer, ULONG BufferLength) {
    const int fd = FindDescriptor(HidDeviceObject);
    if (fd < 0) return Failed(EBADF, BOOLEAN{0});
    if (Buffer == nullptr) return Failed(EINVAL, BOOLEAN{0});
    // The HID device's `uniq`: a USB device's iSerialNumber, empty for a device without one.
    char uniq[256] = {};
    if (ioctl(fd, HIDIOCGRAWUNIQ(sizeof uniq - 1), uniq) < 0) return BOOLEAN{0};
    const std::u16string wide = Utf16FromUtf8(std::string_view(uniq, strnlen(uniq, sizeof uniq)));
    const std::size_t bytes = (wide.size() + 1) * sizeof(char16_t);
    if (BufferLength < bytes) return Failed(ENOBUFS, BOOLEAN{0});
    std::memcpy(Buffer, wide.c_str(), bytes);
    return Succeeded(BOOLEAN{1});
}

// Kernel

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD, SECURITY_ATTRIBUTES*,
                   DWORD dwCreationDisposition, DWORD, HANDLE) {
    // Linux has no share modes, and the handle is never inherited: no child is ever started.
    if (lpFileName == nullptr || dwCreationDisposition != kOpenExisting) return Failed(EINVAL, InvalidHandleValue());
    const auto parsed = hidraw::ParseDevicePath(lpFileName, CurrentSystemRoots());
    if (!parsed) return Failed(ENOENT, InvalidHandleValue());

    // Desired access 0 is Linux's access mode 3: neither read nor write, for ioctls only.
    int mode = O_ACCMODE;
    const DWORD rw = dwDesiredAccess & (kGenericRead | kGenericWrite);
    if (rw == kGenericRead) mode = O_RDONLY;
    if (rw == kGenericWrite) mode = O_WRONLY;
    if (rw == (kGenericRead | kGenericWrite)) mode = O_RDWR;

    int fd = open(parsed->node.c_str(), mode | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return InvalidHandleValue();
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        close(fd);
        return Failed(ENODEV, InvalidHandleValue());
    }
    // Handle 0 reads as no handle at all, so a descriptor never takes the standard streams' places.
    if (fd < 3) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        const int error = errno;
        close(fd);
        if (moved < 0) return Failed(error, InvalidHandleValue());
        fd = moved;
    }
    const std::lock_guard hold(State().mutex);
    State().handles[fd] = OpenInterface{parsed->node, parsed->collection, std::nullopt};
    return Succeeded(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)));
}

BOOL CloseHandle(HANDLE hObject) {
    const int fd = FindDescriptor(hObject);
    // A descriptor this backend did not open is never closed, whatever its number.
    if (fd < 0) return Failed(EBADF, BOOL{0});
    {
        const std::lock_guard hold(State().mutex);
        State().handles.erase(fd);
    }
    if (close(fd) != 0) return BOOL{0};
    return Succeeded(BOOL{1});
}

DWORD FormatMessageA(DWORD dwFlags, const void*, DWORD dwMessageId, DWORD, char* lpBuffer, DWORD nSize, va_list*) {
    if ((dwFlags & kFormatMessageFromSystem) == 0 || (dwFlags & kFormatMessageAllocateBuffer) != 0 ||
        lpBuffer == nullptr || nSize == 0)
        return Failed(EINVAL, DWORD{0});
    // The lookup itself succeeds without touching errno, as on Windows.
    const int saved = errno;
    char scratch[256] = {};
    const char* text = MessageText(strerror_r(static_cast<int>(dwMessageId), scratch, sizeof scratch), scratch);
    errno = saved;
    // System messages end in CR LF; the log cuts those two characters off again.
    const std::string message = std::string(text != nullptr ? text : "") + "\r\n";
    if (message.size() + 1 > nSize) return Failed(ERANGE, DWORD{0});
    std::memcpy(lpBuffer, message.c_str(), message.size() + 1);
    return static_cast<DWORD>(message.size());
}

DWORD GetLastError() { return static_cast<DWORD>(errno); }

DWORD InsufficientBufferError() { return ENOBUFS; }

}  // namespace tessarin::api

namespace tessarin {

std::optional<std::uint32_t> ReceivedFeatureLength(api::HANDLE handle) {
    const int fd = api::FindDescriptor(handle);
    if (fd < 0) return std::nullopt;
    const std::lock_guard hold(api::State().mutex);
    return api::State().handles[fd].receivedLength;
}

std::span<const std::uint32_t> SendRefusals() {
    // A descriptor this backend did not open, a buffer refused by the backend or the kernel
    // before the request was queued (EINVAL, EFAULT), a node without hidraw's ioctls (ENOTTY),
    // or a refused access. Any other errno comes from the transfer itself.
    static constexpr std::array<std::uint32_t, 6> refusals{EBADF, EINVAL, EFAULT, ENOTTY, EACCES, EPERM};
    return refusals;
}

}  // namespace tessarin
