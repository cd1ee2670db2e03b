// frmMain: the one window of the program and the owner of all its state. Its five events and
// the two commands are written here once; a toolkit adapter raises the events.
#pragma once

#include "app/toolkit.h"
#include "config/config_codec.h"
#include "device/device_operations.h"
#include "log/api_result_log.h"

namespace tessarin {

class frmMain {
public:
    frmMain(FormControls controls, SystemLookup lookup);

    bool FindTheHid() { return device_.FindTheHid().Kept() != nullptr; }

    // Events, raised by the toolkit adapter.
    void Form_Load();
    // Closes the keyboard once, whatever is pending; a pending wait then ends.
    void Form_Unload();
    void Cmd_WriteConfiguration_Click();
    void Cmd_ReadConfiguration_Click();
    void tmrDelay_Timer();

    // Read back by the runners and the tests.
    const ConfigReportBuffer& Report() const { return ConfigReport; }
    bool DeviceDetected() const { return device_.DeviceDetected(); }
    bool Unloaded() const { return unloaded_; }

private:
    void SettleDelay();
    // Text_Msg shows the data bytes of the last transfer that was done.
    void ShowTransfer(const TransferResult& transfer);
    void EnableCommands(bool enabled);
    bool EnsureDetected();

    FormControls c_;
    ConfigReportBuffer ConfigReport{};
    ApiResultLog log_;
    DeviceOperations device_;
    bool DelayElapsed = false;
    bool unloaded_ = false;
};

}  // namespace tessarin
