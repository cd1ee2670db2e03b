// Surveys and transfers for the command-line tool, on the device layer's search and exchange.
#include "app/cli/device_session.h"

#include <map>

namespace tessarin::cli {

// The device layer logs through log_ into lines_, where entries gather until EndBlock passes them
// to sink_ as one block. Surveying, opening, closing and each transfer end their own block.
DeviceSession::DeviceSession(SystemLookup lookup) : log_(lines_, lookup), device_(ConfigReport_, log_) {}

// Whoever took the log blocks may be gone by now.
DeviceSession::~DeviceSession() {
    // Cleared before the keyboard is given up, so that nothing logged while closing can reach a
    // receiver that no longer exists.
    sink_ = nullptr;
    device_.ForgetKeyboard();
}

// Works in two passes: the walk collects serial numbers and sessions while handles are open, then
// the loop joins them to the walk's outcomes by MemberIndex. Interfaces that failed to open are
// returned too, with their reason.
std::vector<SeenInterface> DeviceSession::Survey(CapsOf capsOf, const SessionMaker& keepIn) {
    std::map<std::int32_t, std::string> serials;  // by MemberIndex, read while each is open
    std::map<std::int32_t, std::shared_ptr<DeviceSession>> kept;
    const auto visit = [&](const InterfaceOutcome& seen) {
        if (seen.Opened && seen.AttributesRead) serials[seen.MemberIndex] = device_.SerialNumber();
        const bool wanted = seen.Opened && seen.AttributesRead && (capsOf == CapsOf::Every || seen.IsKeyboard);
        // Only keyboards are handed over, and only when the caller gave a session maker. Any other
        // wanted interface just has its capabilities read before the walk goes on.
        if (wanted && keepIn && seen.IsKeyboard) return WalkStep::HandOverThenNext;
        return wanted ? WalkStep::ReadCapsThenNext : WalkStep::Next;
    };
    const auto receive = [&](api::HANDLE handle, const InterfaceOutcome& seen) {
        // Each keyboard gets a session of its own, which takes over the open handle. `keepIn` must
        // return a session, as it is used unchecked; if no capabilities came along, the session
        // starts with zeroed ones.
        std::shared_ptr<DeviceSession> session = keepIn();
        session->device_.TakeKeyboard(handle, seen.DevicePath, seen.Caps ? seen.Caps->Caps : api::HIDP_CAPS{});
        kept[seen.MemberIndex] = std::move(session);
    };
    // scan lists, and so opens, every interface.
    const SearchOutcome walked = capsOf == CapsOf::Every ? device_.WalkInterfaces(visit, receive)
                                                         : device_.WalkKeyboardInterfaces(visit, receive);
    // Set on every survey, so a listing that works clears the failure of an earlier one.
    listingFailure_ = walked.ListingFailed
                          ? walked.ListingFailed->Call + " failed: " + ErrorText(walked.ListingFailed->Error)
                          : std::string();
    // Looked up after the walk, so that the walk's own entries show the values its calls left.
    std::vector<SeenInterface> seen;
    for (const InterfaceOutcome& visited : walked.Interfaces) {
        SeenInterface entry;
        entry.path = visited.DevicePath;
        // Opening alone is not enough: without its attributes an interface cannot be identified.
        // It is then reported as not opened, with the attributes error as the reason.
        entry.opened = visited.Opened && visited.AttributesRead;
        entry.location = InterfaceLocationOf(entry.path);
        // A serial number read from the device replaces the one found by path; an empty one leaves
        // that in place.
        if (const auto serial = serials.find(visited.MemberIndex); serial != serials.end() && !serial->second.empty())
            entry.location.serial = serial->second;
        if (entry.opened) {
            entry.ids = InterfaceIds{visited.Attributes.VendorID, visited.Attributes.ProductID,
                                     visited.Attributes.VersionNumber};
            entry.keyboard = visited.IsKeyboard;
        } else {
            // The path still yields IDs for an interface that would not open, so a keyboard that
            // cannot be opened is still marked as one.
            entry.ids = InterfaceIdentity(entry.path);
            entry.keyboard = entry.ids && IsTargetKeyboard(entry.ids->VendorID, entry.ids->ProductID);
            entry.error = ErrorText(visited.Opened ? visited.AttributesError : visited.OpenError);
            entry.caps = visited.ListedCaps;
        }
        entry.device = visited.Device;
        // Capabilities read from the open interface take precedence over listed ones; a failed
        // read is left out.
        if (visited.Caps && visited.Caps->Read) entry.caps = visited.Caps->Caps;
        if (const auto session = kept.find(visited.MemberIndex); session != kept.end()) entry.session = session->second;
        seen.push_back(std::move(entry));
    }
    EndBlock();
    return seen;
}

std::string DeviceSession::ErrorText(std::uint32_t code) {
    std::string text = log_.SystemErrorText(code);
    // A code the system has no text for is shown by number, such as "error 5", so a failure never
    // has an empty reason.
    return text.empty() ? "error " + std::to_string(code) : text;
}

bool DeviceSession::OpenKeyboard(const std::string& path) {
    // The former keyboard is closed first and stays closed if the new path is not found. The
    // search then keeps the handle of the one interface that opened, is a keyboard and has exactly
    // this path.
    CloseKeyboard();
    const SearchOutcome walked = device_.WalkKeyboardInterfaces([&](const InterfaceOutcome& seen) {
        return seen.Opened && seen.IsKeyboard && seen.DevicePath == path ? WalkStep::Keep : WalkStep::Next;
    });
    EndBlock();
    return walked.Kept() != nullptr;
}

void DeviceSession::CloseKeyboard() {
    device_.ForgetKeyboard();
    EndBlock();
}

std::optional<KeyboardLock> DeviceSession::Lock(const std::string& path, std::chrono::milliseconds wait,
                                                LockFailure& why, bool (*stop)()) {
    // Locks through the handle the session holds, so OpenKeyboard or a hand-over from Survey has
    // to come first.
    return LockKeyboard(device_.KeyboardHandle(), path, wait, why, stop);
}

TransferResult DeviceSession::Send() {
    // The result is held while the block is ended, so the receiver has the transfer's log lines
    // before the caller acts on the result.
    TransferResult result = device_.SendFeatureReport();
    EndBlock();
    return result;
}

TransferResult DeviceSession::Receive() {
    TransferResult result = device_.ReceiveFeatureReport();
    EndBlock();
    return result;
}

void DeviceSession::EndBlock() {
    // The lines are cleared right after this call, so a receiver must keep its own copy. Without a
    // receiver they are dropped, which keeps them from piling up.
    if (sink_ && !lines_.lines.empty()) sink_(lines_.lines);
    lines_.lines.clear();
    // A survey of a crowded bus makes a long block: its room is given back too.
    if (lines_.lines.capacity() > 256) lines_.lines.shrink_to_fit();
}

std::string DeviceSession::FailureText(const TransferResult& transfer) {
    // Meant for a failed transfer only. A closed handle and a refused length are named first,
    // since the system's error code is the reason only when neither applies.
    if (transfer.NoHandle) return "the keyboard's handle is closed";
    switch (transfer.Refusal) {
    case LengthRefusal::NoRoomForReportId:
        return "its feature report has no room for the report ID";
    case LengthRefusal::LongerThanBuffer:
        return "its feature report is longer than the 65-byte report buffer";
    case LengthRefusal::None:
        break;
    }
    return ErrorText(transfer.Error);
}

}  // namespace tessarin::cli
