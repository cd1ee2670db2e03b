// Surveys and transfers for the command-line tool, on the device layer's search and exchange.
#include "app/cli/device_session.h"

namespace tessarin::cli {
namespace {

// The log reaches the platform through plain function pointers; the one session of the
// process is where the watched value goes.
DeviceSession* gSession = nullptr;
SystemLookup gPlatform{};

}  // namespace

DeviceSession::DeviceSession(SystemLookup lookup)
    : lookup_(lookup),
      log_(lines_, SystemLookup{&DeviceSession::WatchedLastError, lookup.lookUpMessage}),
      device_(ConfigReport_, log_, Text_Msg_) {
    gSession = this;
    gPlatform = lookup;
}

DeviceSession::~DeviceSession() {
    CloseKeyboard();
    gSession = nullptr;
}

// The first value taken after a transfer starts is the one its platform call left, whatever
// the device layer does next (a close, say, would leave its own).
std::uint32_t DeviceSession::WatchedLastError() {
    const std::uint32_t value = gPlatform.lastError();
    if (gSession != nullptr && gSession->watching_ && !gSession->firstErrorTaken_) gSession->firstErrorTaken_ = value;
    return value;
}

std::vector<SeenInterface> DeviceSession::Survey(CapsOf capsOf) {
    std::vector<SeenInterface> seen;
    std::vector<std::uint32_t> errors;
    device_.WalkInterfaces([&](const InterfaceVisit& visit) {
        SeenInterface entry;
        entry.path = device_.DeviceState.DevicePath;
        entry.opened = visit.Opened && visit.AttributesRead;
        if (entry.opened) {
            entry.ids = InterfaceIds{visit.Attributes.VendorID, visit.Attributes.ProductID,
                                     visit.Attributes.VersionNumber};
        } else {
            entry.ids = InterfaceIdentity(entry.path);
        }
        errors.push_back(visit.Opened ? visit.AttributesError : visit.OpenError);
        entry.keyboard = entry.ids && entry.ids->VendorID == TargetVendorId && entry.ids->ProductID == TargetProductId;
        if (entry.opened && (capsOf == CapsOf::Every || entry.keyboard)) {
            device_.DeviceState.DeviceCaps = {};
            device_.QueryDeviceCaps();
            // The last call of a query that got preparsed data is its free, which succeeds;
            // without preparsed data the failed request is the last.
            if (device_.DeviceState.ApiResult != 0) entry.caps = device_.DeviceState.DeviceCaps;
        }
        seen.push_back(std::move(entry));
        return WalkStep::Next;
    });
    // Looked up after the walk, so that the walk's own entries show the values its calls left.
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!seen[i].opened) seen[i].error = ErrorText(errors[i]);
    return seen;
}

std::string DeviceSession::ErrorText(std::uint32_t code) {
    std::string text = log_.SystemErrorText(code);
    return text.empty() ? "error " + std::to_string(code) : text;
}

bool DeviceSession::OpenKeyboard(const std::string& path) {
    CloseKeyboard();
    device_.DeviceState.DeviceCaps = {};
    const bool kept = device_.WalkInterfaces([&](const InterfaceVisit& visit) {
        const bool wanted = visit.Opened && visit.AttributesRead && IsTargetKeyboard(visit.Attributes) &&
                            device_.DeviceState.DevicePath == path;
        return wanted ? WalkStep::Keep : WalkStep::Next;
    });
    if (kept) device_.QueryDeviceCaps();
    return kept;
}

void DeviceSession::CloseKeyboard() {
    device_.CloseDevice();
    device_.DeviceState.DeviceDetected = false;
}

bool DeviceSession::Send() { return Transfer(true); }
bool DeviceSession::Receive() { return Transfer(false); }

bool DeviceSession::Transfer(bool send) {
    const int before = Text_Msg_.count;
    firstErrorTaken_.reset();
    watching_ = true;
    if (send)
        device_.SendFeatureReport();
    else
        device_.ReceiveFeatureReport();
    watching_ = false;
    const bool ok = Text_Msg_.count > before;
    transferError_.clear();
    if (!ok) {
        if (!device_.DeviceState.HasHandle() && !firstErrorTaken_)
            transferError_ = "the keyboard's handle is closed";
        else
            transferError_ = ErrorText(firstErrorTaken_.value_or(0));
    }
    return ok;
}

}  // namespace tessarin::cli
