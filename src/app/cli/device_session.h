// The command-line tool's hold on one keyboard through the device layer: the report buffer,
// the diagnostic log and the search that the window uses, plus what a script needs to know and
// the window never asks: every interface the search walks, and why a transfer failed. Sessions
// are independent of each other; how many a backend carries is said in api_declarations.h.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_codec.h"
#include "device/device_operations.h"
#include "device/interface_identity.h"
#include "device/keyboard_lock.h"
#include "log/api_result_log.h"

namespace tessarin::cli {

class DeviceSession;

struct SeenInterface {
    std::string path;
    // From the attribute query when the interface opened, else what the platform says.
    std::optional<InterfaceIds> ids;
    // Its serial number from the open handle when it opened, else what the platform says.
    InterfaceLocation location;
    bool opened = false;  // opened and its attributes read
    std::string error;    // why not, the system's text
    bool keyboard = false;
    // When asked for and read; for one that did not open, as the platform read it unopened.
    std::optional<api::HIDP_CAPS> caps;
    // The device it is a collection of, where the search knows it: one device, one keyboard.
    std::string device;
    // A keyboard interface the survey kept open in a session of its own, when asked to.
    std::shared_ptr<DeviceSession> session;
};

class DeviceSession {
public:
    explicit DeviceSession(SystemLookup lookup);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Every present interface, in the search's order, with the capabilities of each one that
    // opened: of every interface, or of the keyboard's interfaces only; then, where the
    // platform tells IDs without an open, only the keyboard's interfaces are searched and opened.
    // With `keepIn`, each keyboard interface that opened stays open in the session it makes,
    // ready for its transfers, so that a run opens each keyboard once.
    enum class CapsOf { Every, Keyboard };
    using SessionMaker = std::function<std::shared_ptr<DeviceSession>()>;
    std::vector<SeenInterface> Survey(CapsOf capsOf, const SessionMaker& keepIn = nullptr);
    // Why the last survey's listing of the interfaces failed ("SetupDiGetClassDevsA failed:
    // " and the system's text); empty when the platform listed them, none present or not.
    const std::string& ListingFailure() const { return listingFailure_; }

    // Searches again, keeps the keyboard at `path` open and reads its capabilities; false when
    // it is no longer there or no longer opens.
    bool OpenKeyboard(const std::string& path);
    void CloseKeyboard();
    // Whether a keyboard is open in this session: kept by OpenKeyboard or a survey's hand-over.
    bool HoldsKeyboard() const { return device_.DeviceDetected(); }
    const api::HIDP_CAPS& Caps() const { return device_.KeyboardCaps(); }
    // The open keyboard's lock, waiting up to `wait` (see device/keyboard_lock.h).
    std::optional<KeyboardLock> Lock(const std::string& path, std::chrono::milliseconds wait, LockFailure& why,
                                     bool (*stop)());

    ConfigReportBuffer& Report() { return ConfigReport_; }
    // One feature transfer of the device layer, on Report().
    TransferResult Send();
    TransferResult Receive();
    // The same, keeping the transfer's log block until DeliverBlock: a transfer made on a
    // worker thread, whose block the loop's thread hands to the sink, so that the blocks of
    // keyboards served side by side reach it whole and in each keyboard's order.
    TransferResult SendKeepingBlock() { return device_.SendFeatureReport(); }
    TransferResult ReceiveKeepingBlock() { return device_.ReceiveFeatureReport(); }
    void DeliverBlock() { EndBlock(); }
    // Why a transfer that was not done failed: the system's text for its error, or what kept
    // it from being tried.
    std::string FailureText(const TransferResult& transfer);

    // Called with the log lines that a survey, an open, a transfer or a close added, once it
    // is over: the record of a run as it goes. The session keeps no line once its block is
    // over, whether or not a sink took it, so that a run of a day stays as small as at its start.
    void OnLogBlock(std::function<void(const std::vector<std::string>& lines)> sink) { sink_ = std::move(sink); }

private:
    struct Lines final : LogList {
        void AddItem(std::string_view line) override { lines.emplace_back(line); }
        int ListCount() const override { return static_cast<int>(lines.size()); }
        void SetListIndex(int) override {}
        std::vector<std::string> lines;
    };

    // The system's text for a code, or "error N" when it has none.
    std::string ErrorText(std::uint32_t code);
    void EndBlock();

    Lines lines_;  // the block in progress
    std::string listingFailure_;
    std::function<void(const std::vector<std::string>&)> sink_;
    ConfigReportBuffer ConfigReport_{};
    ApiResultLog log_;
    DeviceOperations device_;
};

}  // namespace tessarin::cli
