// The feature report exchange: one report out of ConfigReport, one report back into it.
#include "device/device_operations.h"
#include "log/number_text.h"

namespace tessarin {

int DeviceOperations::TransferLength() {
    // The report must fit ConfigReport and hold at least its report ID. A length of 32768 or
    // more is negative as a signed 16-bit number, but it is a length past the buffer.
    const std::uint16_t L = DeviceState.DeviceCaps.FeatureReportByteLength;
    if (L < 1) {
        log_.AddLine("  Feature Report Byte Length " + DecText(L, 16) +
                     " leaves no room for the report ID: transfer refused.");
        return 0;
    }
    if (L > kConfigReportLength) {
        log_.AddLine("  Feature Report Byte Length " + DecText(L, 32) +
                     " is longer than the 65-byte report buffer: transfer refused.");
        return 0;
    }
    return L;
}

// A keyboard that stops answering is most likely gone: drop its handle as the unload would,
// so that the next command searches again and finds whichever keyboard is plugged in now.
void DeviceOperations::TransferFailed() {
    CloseDevice();
    DeviceState.DeviceDetected = false;
}

void DeviceOperations::SendFeatureReport() {
    // A handle closed at unload or after a failed transfer is never passed on: the transfer
    // just fails.
    if (!DeviceState.HasHandle()) return;
    const int L = TransferLength();
    if (L == 0) return;
    std::vector<std::uint8_t> buffer(ConfigReport_.begin(), ConfigReport_.begin() + L);
    const api::BOOLEAN ok = api::HidD_SetFeature(DeviceState.HIDHandle, buffer.data(),
                                                 static_cast<api::ULONG>(L));
    log_.TakeLastError();
    if (ok == 0) return TransferFailed();
    ShowTransfer(buffer);
}

void DeviceOperations::ReceiveFeatureReport() {
    if (!DeviceState.HasHandle()) return;
    const int L = TransferLength();
    if (L == 0) return;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(L), 0);
    const api::BOOLEAN ok = api::HidD_GetFeature(DeviceState.HIDHandle, buffer.data(),
                                                 static_cast<api::ULONG>(L));
    log_.TakeLastError();
    if (ok == 0) return TransferFailed();
    ShowTransfer(buffer);
    for (std::size_t k = 1; k < buffer.size(); ++k) ConfigReport_[k - 1] = buffer[k];
}

void DeviceOperations::ShowTransfer(const std::vector<std::uint8_t>& buffer) {
    log_.AddLine("  Feature Report Byte Length: " +
                 DecText(static_cast<std::int64_t>(buffer.size()), 16));
    log_.AddLine(" Report ID: " + DecText(buffer[0], 8));
    log_.AddLine(" Feature Report Data:");
    std::string dump;
    for (std::size_t k = 1; k < buffer.size(); ++k) dump += HexText(buffer[k], 8) + " ";
    Text_Msg_.SetText(dump);
}

}  // namespace tessarin
