// The feature report exchange: one report out of ConfigReport, one report back into it.
#include "device/device_operations.h"

#include <algorithm>

#include "device/transfer_facts.h"
#include "log/number_text.h"

namespace tessarin {

LengthRefusal RefusalFor(std::uint16_t FeatureReportByteLength) {
    // Unsigned on purpose: a length of 32768 or more is negative as a signed 16-bit number,
    // but it is a length past the buffer, not a missing report.
    if (FeatureReportByteLength < 1) return LengthRefusal::NoRoomForReportId;
    if (FeatureReportByteLength > kConfigReportLength) return LengthRefusal::LongerThanBuffer;
    return LengthRefusal::None;
}

LengthRefusal DeviceOperations::CheckTransferLength() {
    const std::uint16_t L = DeviceState.DeviceCaps.FeatureReportByteLength;
    const LengthRefusal refusal = RefusalFor(L);
    if (refusal == LengthRefusal::NoRoomForReportId)
        log_.AddLine("  Feature Report Byte Length " + DecText(L, 16) +
                     " leaves no room for the report ID: transfer refused.");
    if (refusal == LengthRefusal::LongerThanBuffer)
        log_.AddLine("  Feature Report Byte Length " + DecText(L, 32) +
                     " is longer than the 65-byte report buffer: transfer refused.");
    return refusal;
}

// A keyboard that stops answering is most likely gone: drop its handle as the unload would,
// so that the next command searches again and finds whichever keyboard is plugged in now.
void DeviceOperations::TransferFailed() {
    CloseDevice();
    DeviceState.DeviceDetected = false;
}

TransferResult DeviceOperations::SendFeatureReport() {
    TransferResult result;
    // A handle closed at unload or after a failed transfer is never passed on: the transfer
    // just fails.
    result.NoHandle = !DeviceState.HasHandle();
    if (result.NoHandle) return result;
    result.Refusal = CheckTransferLength();
    if (result.Refusal != LengthRefusal::None) return result;
    const std::uint16_t L = DeviceState.DeviceCaps.FeatureReportByteLength;
    std::vector<std::uint8_t> buffer(ConfigReport_.begin(), ConfigReport_.begin() + L);
    const api::BOOLEAN ok = api::HidD_SetFeature(DeviceState.HIDHandle, buffer.data(), L);
    result.ReturnedAt = std::chrono::steady_clock::now();
    log_.TakeLastError();
    if (ok == 0) {
        result.Error = log_.LastApiError;
        result.MayHaveArrived = SendMayHaveArrived(result.Error);
        TransferFailed();
        return result;
    }
    ShowTransfer(buffer);
    result.Done = true;
    result.Bytes = std::move(buffer);
    return result;
}

TransferResult DeviceOperations::ReceiveFeatureReport() {
    TransferResult result;
    result.NoHandle = !DeviceState.HasHandle();
    if (result.NoHandle) return result;
    result.Refusal = CheckTransferLength();
    if (result.Refusal != LengthRefusal::None) return result;
    const std::uint16_t L = DeviceState.DeviceCaps.FeatureReportByteLength;
    std::vector<std::uint8_t> buffer(L, 0);
    const api::BOOLEAN ok = api::HidD_GetFeature(DeviceState.HIDHandle, buffer.data(), L);
    result.ReturnedAt = std::chrono::steady_clock::now();
    log_.TakeLastError();
    if (ok == 0) {
        result.Error = log_.LastApiError;
        TransferFailed();
        return result;
    }
    ShowTransfer(buffer);
    for (std::size_t k = 1; k < buffer.size(); ++k) ConfigReport_[k - 1] = buffer[k];
    result.Received = std::min<std::size_t>(ReceivedFeatureLength(DeviceState.HIDHandle).value_or(L), L);
    result.Done = true;
    result.Bytes = std::move(buffer);
    return result;
}

void DeviceOperations::ShowTransfer(const std::vector<std::uint8_t>& buffer) {
    log_.AddLine("  Feature Report Byte Length: " + DecText(static_cast<std::int64_t>(buffer.size()), 16));
    log_.AddLine(" Report ID: " + DecText(buffer[0], 8));
    log_.AddLine(" Feature Report Data:");
}

}  // namespace tessarin
