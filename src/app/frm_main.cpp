// frmMain's events, the Write and Read commands and the settle delay between transfers.
#include "app/frm_main.h"

#include "log/number_text.h"

namespace tessarin {
namespace {

constexpr const char* kMessageTitle = "Error Message";

std::optional<int> Selected(const OptionGroup& group) {
    const int index = group.Value();
    return index >= 0 ? std::optional<int>(index) : std::nullopt;
}

}  // namespace

frmMain::frmMain(FormControls controls, SystemLookup lookup)
    : c_(controls), log_(controls.lstResults, lookup), device_(ConfigReport, log_) {}

void frmMain::Form_Load() {
    c_.window.Show();
    c_.tmrDelay.SetEnabled(false);
}

void frmMain::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    c_.tmrDelay.SetEnabled(false);
    device_.CloseDevice();
}

void frmMain::tmrDelay_Timer() {
    DelayElapsed = true;
    c_.tmrDelay.SetEnabled(false);
}

bool frmMain::EnsureDetected() {
    // The search leaves DeviceDetected as its result says.
    if (!device_.DeviceDetected()) FindTheHid();
    return device_.DeviceDetected();
}

void frmMain::ShowTransfer(const TransferResult& transfer) {
    if (!transfer.Done) return;
    // The report ID is not shown; each data byte in hex, followed by one blank.
    std::string dump;
    for (std::size_t k = 1; k < transfer.Bytes.size(); ++k) dump += HexText(transfer.Bytes[k], 8) + " ";
    c_.Text_Msg.SetText(dump);
}

// The buttons are disabled while a command runs, so that a click during a settle delay cannot
// start a second command on the same ConfigReport.
void frmMain::Cmd_WriteConfiguration_Click() {
    if (unloaded_) return;
    EnableCommands(false);
    BuildWriteRequest(ConfigReport, EncodeConfigByte(Selected(c_.OptionKBType), Selected(c_.OptionOSPlatform)));
    if (EnsureDetected()) {
        ShowTransfer(device_.SendFeatureReport());
        SettleDelay();
        if (unloaded_) return;
    }
    // A failed transfer has closed the keyboard's handle and cleared DeviceDetected, as a
    // search that found nothing leaves them.
    if (!device_.DeviceDetected()) c_.window.ShowMessageBox(kMessageTitle, " WriteConfiguration Failed ");
    // A close during the wait or the box ended the program: nothing is left to show.
    if (unloaded_) return;
    log_.SelectLastLine();
    EnableCommands(true);
}

void frmMain::Cmd_ReadConfiguration_Click() {
    if (unloaded_) return;
    EnableCommands(false);
    BuildReadRequest(ConfigReport);
    if (EnsureDetected()) {
        ShowTransfer(device_.SendFeatureReport());
        SettleDelay();
        if (unloaded_) return;
        ShowTransfer(device_.ReceiveFeatureReport());
        SettleDelay();
        if (unloaded_) return;
        if (const auto decoded = DecodeConfigByte(ConfigReport[kAnswerConfigIndex])) {
            c_.OptionOSPlatform.Select(decoded->OptionOSPlatform);
            c_.OptionKBType.Select(decoded->OptionKBType);
        } else {
            c_.window.ShowMessageBox(kMessageTitle, " Read OSPlatformand & KeyboardType Failed ");
        }
    } else {
        c_.window.ShowMessageBox(kMessageTitle, " ReadConfiguration Failed ");
    }
    if (unloaded_) return;
    log_.SelectLastLine();
    EnableCommands(true);
}

void frmMain::SettleDelay() {
    DelayElapsed = false;
    c_.tmrDelay.SetInterval(kSettleDelayMilliseconds);
    c_.tmrDelay.SetEnabled(true);
    do {
        c_.window.DoEvents();
    } while (!DelayElapsed && !unloaded_);
}

void frmMain::EnableCommands(bool enabled) {
    c_.Cmd_WriteConfiguration.SetEnabled(enabled);
    c_.Cmd_ReadConfiguration.SetEnabled(enabled);
}

}  // namespace tessarin
