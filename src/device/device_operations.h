// The window's device operations: the search for the keyboard and the close at unload, the
// capability query, and the feature report exchange. They work on the window's DeviceState,
// ConfigReport, log and Text_Msg, and call the platform through ApiDeclarations only.
#pragma once

#include "config/config_codec.h"
#include "device/device_state.h"
#include "device/interface_walk.h"
#include "device/text_display.h"
#include "log/api_result_log.h"

namespace tessarin {

class DeviceOperations {
public:
    DeviceOperations(ConfigReportBuffer& ConfigReport, ApiResultLog& log, TextDisplay& Text_Msg);

    // True when the keyboard was found, opened and its capabilities were read.
    bool FindTheHid();
    // The search's walk and log, with `visit` deciding for each interface; true when a visit
    // kept its interface (DeviceDetected, HIDHandle open). Runs no capability query.
    bool WalkInterfaces(const InterfaceVisitor& visit);
    // Closes the keyboard's handle if one is open; at unload.
    void CloseDevice();
    void QueryDeviceCaps();
    // Sends the first FeatureReportByteLength bytes of ConfigReport. A transfer that the
    // platform fails closes the handle and clears DeviceDetected.
    void SendFeatureReport();
    // On success ConfigReport holds the received report without its report ID.
    void ReceiveFeatureReport();

    DeviceStateRecord DeviceState;

private:
    void ExamineInterface(std::int32_t MemberIndex, const InterfaceVisitor& visit);
    void ReadDevicePath();
    // L when it fits ConfigReport (1 to 65), else 0 after one log line saying why.
    int TransferLength();
    void ShowTransfer(const std::vector<std::uint8_t>& buffer);
    void TransferFailed();

    ConfigReportBuffer& ConfigReport_;
    ApiResultLog& log_;
    TextDisplay& Text_Msg_;
};

// The platform's last-error value and message lookup, as ApiDeclarations provides them.
SystemLookup ApiSystemLookup();

}  // namespace tessarin
