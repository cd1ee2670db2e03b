// The simulated HID bus behind the simulated ApiDeclarations backend: an ordered list of HID
// interfaces, a configurable keyboard among them, injected faults, and a record of how the
// platform functions were used (calls, feature transfers, contract violations). What it is
// given and what it records are plain data in bus_plan.h.
#pragma once

#include <string>
#include <vector>

#include "device/sim/bus_plan.h"

namespace tessarin::sim {

// An interface that came or went, at the time the bus says.
struct BusChange {
    bool added;  // else removed
    int interface;
    std::chrono::steady_clock::time_point at;
};

// The bus that the simulated platform functions work on. One per process; its calls and the
// platform functions may come from several threads at once. Reset starts anew. The records
// (Calls, FeatureReports, ...) are read once no call is under way.
class Bus {
public:
    static Bus& Current();

    // Frees everything of the previous run, sets the calling thread's last-error value to 0
    // and numbers handles from 0x100 again. The times of arrivesAfter and leavesAfter count
    // from here.
    void Reset(BusSpec plan);
    // Unplugging keeps the interface's index; it is no longer enumerated by sets made after
    // it, CreateFileA no longer finds its path, and calls on its open handles fail with
    // ERROR_DEVICE_NOT_CONNECTED (1167). An index not on the bus is ignored.
    void Unplug(int index);
    // A new interface at the end of the bus.
    void Plug(InterfaceSpec plan);
    // Ends the waits of the transfers now waiting on a silent keyboard: they fail at once, as
    // if their time were out. A test's way to hold a silent keyboard for exactly as long as it
    // needs, whatever the load.
    void ReleaseSilence();

    // Interfaces on the bus, unplugged ones included: the valid indices for Unplug.
    int InterfaceCount() const;
    // Whether an interface is on the bus now (plugged, arrived and not yet left).
    bool Present(int index) const;
    // The arrivals and removals after `since` up to `until` (the timed ones and those of Plug
    // and Unplug), in the order of their times; `path` of each from PathOf.
    std::vector<BusChange> Changes(std::chrono::steady_clock::time_point since,
                                   std::chrono::steady_clock::time_point until) const;
    // The earliest timed change after `since`, if one is still to come.
    std::optional<std::chrono::steady_clock::time_point> NextTimedChange(
        std::chrono::steady_clock::time_point since) const;
    const std::string& PathOf(int index) const;
    ArrivalEvents Events() const;
    // Whether the interface at `path` has had its access granted (grantedAfter): udev's
    // "initialised" for a node present at the start.
    bool Granted(const std::string& path) const;

    const std::vector<CallRecord>& Calls() const;
    const std::vector<ClassDevsRequest>& ClassDevsRequests() const;
    const std::vector<OpenRequest>& OpenRequests() const;
    const std::vector<FeatureReportRecord>& FeatureReports() const;
    const std::vector<std::string>& Violations() const;
    int OpenHandles() const;
    // Device information sets made and not yet destroyed.
    int OpenSets() const;
    // Preparsed data handed out and not yet freed.
    int HeldPreparsedData() const;
    std::vector<KeyboardState> Keyboards() const;
};

}  // namespace tessarin::sim
