// The command-line tool's hold on the device layer: the report buffer, the diagnostic log and
// the search that the window uses, plus what a script needs to know and the window never
// asks: every interface the search walks, and whether each transfer succeeded and why not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config_codec.h"
#include "device/device_operations.h"
#include "device/interface_identity.h"
#include "log/api_result_log.h"

namespace tessarin::cli {

struct SeenInterface {
    std::string path;
    // From the attribute query when the interface opened, else what the platform says.
    std::optional<InterfaceIds> ids;
    bool opened = false;  // opened and its attributes read
    std::string error;    // why not, the system's text
    bool keyboard = false;
    std::optional<api::HIDP_CAPS> caps;  // when asked for and read
};

class DeviceSession {
public:
    explicit DeviceSession(SystemLookup lookup);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Every present interface, in the search's order, with the capabilities of each one that
    // opened: of every interface, or of the keyboard's interfaces only.
    enum class CapsOf { Every, Keyboard };
    std::vector<SeenInterface> Survey(CapsOf capsOf);

    // Searches again, keeps the keyboard at `path` open and reads its capabilities; false when
    // it is no longer there or no longer opens.
    bool OpenKeyboard(const std::string& path);
    void CloseKeyboard();
    const api::HIDP_CAPS& Caps() const { return device_.DeviceState.DeviceCaps; }

    ConfigReportBuffer& Report() { return ConfigReport_; }
    // One feature transfer of the device layer; true when it succeeded. On failure
    // TransferError() is the system's text for what it left.
    bool Send();
    bool Receive();
    const std::string& TransferError() const { return transferError_; }

    const std::vector<std::string>& LogLines() const { return lines_.lines; }

private:
    struct Lines final : LogList {
        void AddItem(std::string_view line) override { lines.emplace_back(line); }
        int ListCount() const override { return static_cast<int>(lines.size()); }
        void SetListIndex(int) override {}
        std::vector<std::string> lines;
    };
    // Text_Msg changes only with a successful transfer: that is how one is recognised.
    struct TransferCounter final : TextDisplay {
        std::string Text() const override { return text; }
        void SetText(const std::string& value) override {
            text = value;
            ++count;
        }
        std::string text;
        int count = 0;
    };

    bool Transfer(bool send);
    // The system's text for a code, or "error N" when it has none.
    std::string ErrorText(std::uint32_t code);
    static std::uint32_t WatchedLastError();

    SystemLookup lookup_;
    Lines lines_;
    TransferCounter Text_Msg_;
    ConfigReportBuffer ConfigReport_{};
    ApiResultLog log_;
    DeviceOperations device_;
    std::optional<std::uint32_t> firstErrorTaken_;
    bool watching_ = false;
    std::string transferError_;
};

}  // namespace tessarin::cli
