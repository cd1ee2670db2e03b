// Surveys and transfers for the command-line tool, on the device layer's search and exchange.
#include "app/cli/device_session.h"

#include <map>

namespace tessarin::cli {

DeviceSession::DeviceSession(SystemLookup lookup) : log_(lines_, lookup), device_(ConfigReport_, log_) {}

DeviceSession::~DeviceSession() { CloseKeyboard(); }

std::vector<SeenInterface> DeviceSession::Survey(CapsOf capsOf) {
    std::map<std::int32_t, std::string> serials;  // by MemberIndex, read while each is open
    const SearchOutcome walked = device_.WalkInterfaces([&](const InterfaceOutcome& seen) {
        if (seen.Opened && seen.AttributesRead) serials[seen.MemberIndex] = device_.SerialNumber();
        const bool wanted = seen.Opened && seen.AttributesRead && (capsOf == CapsOf::Every || seen.IsKeyboard);
        return wanted ? WalkStep::ReadCapsThenNext : WalkStep::Next;
    });
    // Looked up after the walk, so that the walk's own entries show the values its calls left.
    std::vector<SeenInterface> seen;
    for (const InterfaceOutcome& visited : walked.Interfaces) {
        SeenInterface entry;
        entry.path = visited.DevicePath;
        entry.opened = visited.Opened && visited.AttributesRead;
        entry.location = InterfaceLocationOf(entry.path);
        if (const auto serial = serials.find(visited.MemberIndex); serial != serials.end() && !serial->second.empty())
            entry.location.serial = serial->second;
        if (entry.opened) {
            entry.ids = InterfaceIds{visited.Attributes.VendorID, visited.Attributes.ProductID,
                                     visited.Attributes.VersionNumber};
            entry.keyboard = visited.IsKeyboard;
        } else {
            entry.ids = InterfaceIdentity(entry.path);
            entry.keyboard = entry.ids && IsTargetKeyboard(entry.ids->VendorID, entry.ids->ProductID);
            entry.error = ErrorText(visited.Opened ? visited.AttributesError : visited.OpenError);
        }
        if (visited.Caps && visited.Caps->Read) entry.caps = visited.Caps->Caps;
        seen.push_back(std::move(entry));
    }
    return seen;
}

std::string DeviceSession::ErrorText(std::uint32_t code) {
    std::string text = log_.SystemErrorText(code);
    return text.empty() ? "error " + std::to_string(code) : text;
}

bool DeviceSession::OpenKeyboard(const std::string& path) {
    CloseKeyboard();
    const SearchOutcome walked = device_.WalkInterfaces([&](const InterfaceOutcome& seen) {
        return seen.Opened && seen.IsKeyboard && seen.DevicePath == path ? WalkStep::Keep : WalkStep::Next;
    });
    return walked.Kept() != nullptr;
}

void DeviceSession::CloseKeyboard() { device_.ForgetKeyboard(); }

std::string DeviceSession::FailureText(const TransferResult& transfer) {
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
