// What the device operations report to their callers: what a search found, what a capability
// query read, and how a feature transfer ended. Plain data; the window's log shows the same
// facts line by line, and tessarinctl reads them from here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/api_declarations.h"

namespace tessarin {

struct CapsOutcome {
    bool PreparsedDataObtained = false;
    // The preparsed data was obtained and HidP_GetCaps succeeded: Caps are the interface's own.
    bool Read = false;
    api::HIDP_CAPS Caps{};  // as the query left the record, also when not Read
};

// One interface that a search examined, as it stood after its attribute query.
struct InterfaceOutcome {
    std::int32_t MemberIndex = 0;
    std::string DevicePath;       // empty when the detail record gave no path
    bool Opened = false;          // CreateFile gave a handle
    std::uint32_t OpenError = 0;  // the last-error value that CreateFile left
    bool AttributesRead = false;
    std::uint32_t AttributesError = 0;  // the last-error value that HidD_GetAttributes left
    // As the query left the record; the interface's own IDs only when AttributesRead.
    api::HIDD_ATTRIBUTES Attributes{};
    // Its attributes were read and carry TargetVendorId and TargetProductId.
    bool IsKeyboard = false;
    // The search kept it open (its handle is the keyboard's now).
    bool Kept = false;
    // When the capabilities of this interface were asked for.
    std::optional<CapsOutcome> Caps;
    // From a listing that needed no open (WalkKeyboardInterfaces): the device it is a
    // collection of, and its capabilities as the platform read them unopened.
    std::string Device;
    std::optional<api::HIDP_CAPS> ListedCaps;
};

// The platform could not say which interfaces are present: a search that found none because
// it could not look, which no empty bus must be mistaken for.
struct ListingFailure {
    std::string Call;         // what failed, as a person reads it: the function, or what was read
    std::uint32_t Error = 0;  // the error value it left
};

struct SearchOutcome {
    // In the order of enumeration, up to and including the kept one.
    std::vector<InterfaceOutcome> Interfaces;
    std::optional<ListingFailure> ListingFailed;

    // The interface the search kept open, or none.
    const InterfaceOutcome* Kept() const {
        return !Interfaces.empty() && Interfaces.back().Kept ? &Interfaces.back() : nullptr;
    }
};

// Why a feature report length cannot be moved through the 65-byte ConfigReport.
enum class LengthRefusal {
    None,
    NoRoomForReportId,  // 0: not even the report ID fits
    LongerThanBuffer,   // above 65, including every length of 32768 or more
};

struct TransferResult {
    bool Done = false;
    // Not tried: no handle is held (closed at unload, or after a failed transfer).
    bool NoHandle = false;
    // Not tried: the keyboard's feature report length does not fit ConfigReport.
    LengthRefusal Refusal = LengthRefusal::None;
    // When the platform call failed: the last-error value it left, taken before any close.
    std::uint32_t Error = 0;
    // A send whose platform call failed in a way that leaves it open whether the keyboard
    // took the report (the device vanished or timed out after the request went out).
    bool MayHaveArrived = false;
    // The report as sent, or as received; report ID first. Empty unless Done.
    std::vector<std::uint8_t> Bytes;
    // When the platform call returned, failed or not: a settle delay that counts from here
    // leaves out the time spent logging the transfer. None when it was not tried.
    std::optional<std::chrono::steady_clock::time_point> ReturnedAt;
    // A receive: how many bytes of Bytes the keyboard really answered, report ID included,
    // where the platform tells it; else the whole length. The rest is the buffer's zeros.
    std::size_t Received = 0;
};

}  // namespace tessarin
