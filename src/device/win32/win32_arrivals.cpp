// Arrivals and removals of HID interfaces on Windows: device interface notifications for the
// HID class, delivered as WM_DEVICECHANGE to a message-only window of the thread that opened
// the monitor (RegisterDeviceNotification has been there since Windows 2000, so 32-bit XP has
// it too). The system announces an interface once its driver is ready to be opened. Another
// program may send the window the same message, so its bytes are read as outside input.
#include <array>
#include <cstdint>
#include <cstring>

#include "device/api_declarations.h"
#include "device/arrivals.h"
#include "device/device_broadcast.h"
#include "text/unicode_text.h"

// After windows.h (through api_declarations.h), whose types it uses.
#include <dbt.h>

namespace tessarin {
namespace {

constexpr wchar_t kWindowClass[] = L"TessarinConfigArrivals";

class NotificationArrivalMonitor final : public ArrivalMonitor {
public:
    NotificationArrivalMonitor() = default;
    ~NotificationArrivalMonitor() override {
        if (notification_ != nullptr) UnregisterDeviceNotification(notification_);
        if (window_ != nullptr) DestroyWindow(window_);
    }
    NotificationArrivalMonitor(const NotificationArrivalMonitor&) = delete;
    NotificationArrivalMonitor& operator=(const NotificationArrivalMonitor&) = delete;

    bool Open(std::string& why) {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &NotificationArrivalMonitor::OnMessage;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            why = "the device notifications cannot be received (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        if (window_ == nullptr) {
            why = "the device notifications cannot be received (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        api::HidD_GetHidGuid(&filter.dbcc_classguid);
        hidClass_ = filter.dbcc_classguid;
        notification_ = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (notification_ == nullptr) {
            why = "the HID device notifications cannot be registered (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        return true;
    }

    std::string Source() const override { return "device interface notifications"; }

    std::vector<ArrivalEvent> Take() override {
        MSG message;
        // Sent notifications are delivered inside the peek; posted ones are dispatched here.
        while (PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        std::vector<ArrivalEvent> events;
        events.swap(received_);
        return events;
    }

    std::vector<ArrivalEvent> Wait(Clock::time_point deadline) override {
        return TakeOrSleep(deadline, [](std::chrono::milliseconds rest) {
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(rest.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            return true;
        });
    }

private:
    static LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<NotificationArrivalMonitor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != WM_DEVICECHANGE || self == nullptr || lParam == 0 ||
            (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE))
            return DefWindowProcW(window, message, wParam, lParam);
        // The system copies dbch_size bytes of a notification sent from another process.
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        std::array<unsigned char, 16> hidClass{};
        std::memcpy(hidClass.data(), &self->hidClass_, hidClass.size());
        if (const auto broadcast =
                ReadInterfaceBroadcast(static_cast<std::uint32_t>(wParam),
                                       reinterpret_cast<const unsigned char*>(header), header->dbch_size, hidClass)) {
            // The search reads paths through the ANSI detail call; a notification carries the wide form.
            std::string path = AnsiFromWide(std::wstring(broadcast->name.begin(), broadcast->name.end()));
            if (!path.empty())
                self->received_.push_back({broadcast->added ? ArrivalEvent::Kind::Added : ArrivalEvent::Kind::Removed,
                                           std::move(path), Clock::now()});
        }
        return TRUE;
    }

    HWND window_ = nullptr;
    HDEVNOTIFY notification_ = nullptr;
    GUID hidClass_{};
    std::vector<ArrivalEvent> received_;
};

}  // namespace

std::unique_ptr<ArrivalMonitor> OpenArrivalMonitor(std::string& why) {
    auto monitor = std::make_unique<NotificationArrivalMonitor>();
    if (!monitor->Open(why)) return nullptr;
    return monitor;
}

}  // namespace tessarin
