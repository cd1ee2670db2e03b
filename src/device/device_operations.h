// The window's device operations: the search for the keyboard and the close at unload, the
// capability query, and the feature report exchange. They keep the keyboard's DeviceState to
// themselves, write the window's log, move ConfigReport's bytes, call the platform through
// ApiDeclarations only, and tell their callers what happened (device_outcomes.h).
//
// Each DeviceOperations is one independent session: several can live in one process, one per
// keyboard, as far as the backend allows (see device/api_declarations.h).
#pragma once

#include <functional>

#include "config/config_codec.h"
#include "device/device_outcomes.h"
#include "device/device_state.h"
#include "log/api_result_log.h"

namespace tessarin {

// How a walk goes on after its visitor has seen an interface (whose handle is still open).
enum class WalkStep {
    Next,              // close it and go on
    ReadCapsThenNext,  // query its own capabilities (logged as the search's query), then Next
    Keep,              // end the walk with its handle open, as the search keeps the keyboard
    // Query its capabilities, hand its open handle to the walk's receiver, and go on: one
    // walk opens each keyboard once for the sessions that then make its transfers.
    HandOverThenNext,
};
using InterfaceVisitor = std::function<WalkStep(const InterfaceOutcome&)>;
// Gets the handle of an interface handed over (its outcome with its capabilities); from then
// on the receiver closes it, as the session it gives it to with TakeKeyboard does.
using InterfaceReceiver = std::function<void(api::HANDLE handle, const InterfaceOutcome& seen)>;

// The transfer-length rule: a report of 1 to 65 bytes, report ID included, fits ConfigReport.
LengthRefusal RefusalFor(std::uint16_t FeatureReportByteLength);

class DeviceOperations {
public:
    // `ConfigReport` is the source of every send and the target of every receive; `log` gets
    // the lines of every operation. Both outlive this object.
    DeviceOperations(ConfigReportBuffer& ConfigReport, ApiResultLog& log);

    // The window's search: keeps the first present interface that is the keyboard open and
    // queries its capabilities (the outcome's Kept() entry carries them); with none it logs
    // " Device not found.". DeviceDetected() is then true exactly when Kept() is set.
    SearchOutcome FindTheHid();

    // The search's walk and log, with `visit` deciding for each interface it examines; the
    // outcome lists each one. When a visit keeps its interface, DeviceDetected() is true and
    // its capabilities are queried after the walk, as FindTheHid does; no " Device not found.".
    SearchOutcome WalkInterfaces(const InterfaceVisitor& visit, const InterfaceReceiver& receive = nullptr);

    // As WalkInterfaces, but only the interfaces with the keyboard's IDs are opened, where the
    // platform lists them without opening any (InterfacesWithIds): no other device is touched,
    // and one line says what was listed. Elsewhere it is WalkInterfaces.
    SearchOutcome WalkKeyboardInterfaces(const InterfaceVisitor& visit, const InterfaceReceiver& receive = nullptr);

    // Makes the interface that another session's walk handed over this session's keyboard, as
    // if its own search had kept it: its transfers go on `handle`, with `caps`.
    void TakeKeyboard(api::HANDLE handle, const std::string& path, const api::HIDP_CAPS& caps);

    // At unload: closes the keyboard's handle if one is open, with its log entry; with none
    // nothing is called or logged. DeviceDetected() is not changed.
    void CloseDevice();

    // Sends the first FeatureReportByteLength bytes of ConfigReport as one feature report. Not
    // tried without a handle or when RefusalFor the length refuses it (one log line says so).
    // Done: the three lines of the transfer are logged. A platform failure logs nothing of the
    // transfer, closes the handle (with the close's entry) and clears DeviceDetected(), so the
    // next command searches again.
    TransferResult SendFeatureReport();

    // As SendFeatureReport, asking for report ID 0; when Done, ConfigReport holds the received
    // report without its report ID from index 0 on (its later bytes keep their values), and
    // Bytes is the report as received. Otherwise ConfigReport is unchanged.
    TransferResult ReceiveFeatureReport();

    // Closes the handle as CloseDevice does and forgets the keyboard and its capabilities, so
    // the next search starts as a fresh window's would.
    void ForgetKeyboard();

    // The USB serial number of the interface whose handle is open now (the one a visit is
    // shown, or the kept keyboard); empty when it has none or it cannot be read. Neither
    // logged nor part of the search.
    std::string SerialNumber() const;

    // True from a search that kept the keyboard until a failed transfer or ForgetKeyboard.
    bool DeviceDetected() const { return DeviceState.DeviceDetected; }
    // The capabilities the last query left (zero before the first); what every transfer uses.
    const api::HIDP_CAPS& KeyboardCaps() const { return DeviceState.DeviceCaps; }
    // The kept keyboard's handle (for a lock on it; no transfer goes past these operations).
    api::HANDLE KeyboardHandle() const { return DeviceState.HIDHandle; }

private:
    struct SearchRecords;
    // Runs on the open HIDHandle; queries, logs and keeps its record in DeviceCaps.
    CapsOutcome QueryDeviceCaps();
    InterfaceOutcome ExamineInterface(SearchRecords& search, std::int32_t MemberIndex, const InterfaceVisitor& visit,
                                      const InterfaceReceiver& receive);
    // From the open of the interface at DevicePath on: its attributes, the visit, and the close.
    void OpenAndVisit(InterfaceOutcome& seen, const InterfaceVisitor& visit, const InterfaceReceiver& receive);
    void StartSearch();
    void ReadDevicePath(const SearchRecords& search);
    // The transfer's length when it fits; else the refusal, after one log line saying why.
    LengthRefusal CheckTransferLength();
    void ShowTransfer(const std::vector<std::uint8_t>& buffer);
    void TransferFailed();

    DeviceStateRecord DeviceState;
    ConfigReportBuffer& ConfigReport_;
    ApiResultLog& log_;
};

// The platform's last-error value and message lookup, as ApiDeclarations provides them.
SystemLookup ApiSystemLookup();

}  // namespace tessarin
