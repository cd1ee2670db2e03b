// The capability query: the keyboard's HIDP_CAPS record, read from its preparsed data and
// shown field by field.
#include "device/device_operations.h"
#include "log/number_text.h"

namespace tessarin {

// Fetches the preparsed data of the open HIDHandle, has HidP_GetCaps fill DeviceCaps from it, logs
// every field and frees the data. WalkInterfaces runs it after the walk for a kept interface,
// ExamineInterface during the walk for others. The record stays in DeviceState, where each
// transfer takes its length from it.
CapsOutcome DeviceOperations::QueryDeviceCaps() {
    DeviceStateRecord& s = DeviceState;
    CapsOutcome outcome;
    api::PHIDP_PREPARSED_DATA preparsedData = nullptr;
    s.ApiResult = api::HidD_GetPreparsedData(s.HIDHandle, &preparsedData);
    // Taken right after the call, before another platform call can replace the last-error value.
    log_.TakeLastError();
    log_.LogApiResult("HidD_GetPreparsedData");
    // Without preparsed data of this query nothing may reach HidP_GetCaps or the free.
    const bool havePreparsedData = s.ApiResult != 0 && preparsedData != nullptr;
    outcome.PreparsedDataObtained = havePreparsedData;

    if (havePreparsedData) {
        s.ApiResult = api::HidP_GetCaps(preparsedData, &s.DeviceCaps);
        // HidP_GetCaps returns a status code, not a BOOLEAN, so a nonzero test would count
        // failures as success.
        outcome.Read = s.ApiResult == api::kHidpStatusSuccess;
        log_.TakeLastError();
        log_.LogApiResult("HidP_GetCaps");
    } else {
        log_.AddLine("  No preparsed data: the capabilities were not read.");
    }

    // After a failed read these lines show what the record held before, zeros where
    // ExamineInterface cleared it.
    const api::HIDP_CAPS& c = s.DeviceCaps;
    log_.AddLine("  Usage: " + HexText(c.Usage, 16));
    log_.AddLine("  Usage Page: " + HexText(c.UsagePage, 16));
    log_.AddLine("  Input Report Byte Length: " + DecText(c.InputReportByteLength, 16));
    log_.AddLine("  Output Report Byte Length: " + DecText(c.OutputReportByteLength, 16));
    // Includes the report ID byte: 65 means 64 data bytes, the longest that CheckTransferLength
    // accepts.
    log_.AddLine("  Feature Report Byte Length: " + DecText(c.FeatureReportByteLength, 16));
    log_.AddLine("  Number of Link Collection Nodes: " + DecText(c.NumberLinkCollectionNodes, 16));
    log_.AddLine("  Number of Input Button Caps: " + DecText(c.NumberInputButtonCaps, 16));
    log_.AddLine("  Number of Input Value Caps: " + DecText(c.NumberInputValueCaps, 16));
    log_.AddLine("  Number of Input Data Indices: " + DecText(c.NumberInputDataIndices, 16));
    log_.AddLine("  Number of Output Button Caps: " + DecText(c.NumberOutputButtonCaps, 16));
    log_.AddLine("  Number of Output Value Caps: " + DecText(c.NumberOutputValueCaps, 16));
    log_.AddLine("  Number of Output Data Indices: " + DecText(c.NumberOutputDataIndices, 16));
    log_.AddLine("  Number of Feature Button Caps: " + DecText(c.NumberFeatureButtonCaps, 16));
    log_.AddLine("  Number of Feature Value Caps: " + DecText(c.NumberFeatureValueCaps, 16));
    log_.AddLine("  Number of Feature Data Indices: " + DecText(c.NumberFeatureDataIndices, 16));

    if (havePreparsedData) {
        // Needed even when HidP_GetCaps failed. It overwrites ApiResult, so outcome.Read keeps the
        // query's own result.
        s.ApiResult = api::HidD_FreePreparsedData(preparsedData);
        log_.TakeLastError();
        log_.LogApiResult("HidD_FreePreparsedData");
    }
    outcome.Caps = s.DeviceCaps;
    return outcome;
}

}  // namespace tessarin
