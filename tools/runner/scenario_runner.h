// The scenario runner: a scenario's actions performed on a live frmMain through any toolkit
// adapter, and the transcript of what the window (and the bus, when there is one) shows after.
// tessarin-sim, tessarin-script and the tests share it; it knows no toolkit and no platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/form_session.h"
#include "config/config_codec.h"
#include "device/sim/bus_plan.h"
#include "scenario.h"

namespace tessarin {

// What only the bus knows, in the order the bus recorded it.
struct BusRecord {
    std::vector<sim::FeatureReportRecord> featureReports;
    std::vector<sim::CallRecord> calls;  // GetLastError aside
    std::vector<sim::KeyboardState> keyboards;
    int openHandles = 0;
    std::vector<std::string> violations;
};

// The runner's hold on the bus behind the platform functions. None for a real platform
// binding without a recorder: the scenario's bus is then ignored, and unplug/plug refused.
class BusHooks {
public:
    virtual ~BusHooks() = default;
    // Before the window loads: the scenario's interfaces, faults and message texts.
    virtual void Apply(const sim::BusSpec& bus) = 0;
    // False when the bus has no interface of that index.
    virtual bool Unplug(int index) = 0;
    virtual void Plug(const sim::InterfaceSpec& plugged) = 0;
    virtual BusRecord Record() const = 0;
};

struct ShownMessageBox {
    MessageBoxRecord box;
    // Index of the top-level action during which it appeared.
    int action = 0;
};

struct Transcript {
    std::vector<std::string> log;  // every line of lstResults
    int selectedLogIndex = -1;
    std::string textMsg;
    int kbType = -1;  // selected index of OptionKBType, -1 for none
    int osPlatform = -1;
    std::vector<ShownMessageBox> messageBoxes;
    ConfigReportBuffer configReport{};
    bool deviceDetected = false;
    std::optional<BusRecord> bus;  // only with BusHooks
    bool unloaded = false;
};

struct RunResult {
    // Not empty: the scenario cannot run here (one line, "FILE: PLACE: PROBLEM"); nothing ran.
    std::string error;
    // Lines about what the scenario asked for and did not happen (a wait that never came).
    std::vector<std::string> notes;
    Transcript transcript;
};

// Applies the bus (with hooks), loads the window, performs every action in order, closes the
// window if no action did, and reads the transcript. A box is answered OK as the adapter does.
RunResult RunScenario(const Scenario& scenario, FormSession& session, BusHooks* hooks);

// The transcript as JSON, 2-space indented, keys in this order: log, selectedLogIndex,
// textMsg, selection, messageBoxes, configReport, deviceDetected, featureReports, calls,
// keyboards, openHandles, violations, unloaded (the five bus keys only with BusHooks).
// Ends with a newline.
std::string TranscriptJson(const Transcript& transcript);

}  // namespace tessarin
