// A scenario: the HID bus to simulate, its faults, and the user's actions on the window. Read
// strictly, so that a mistyped key is an error that names its place, never a silent default.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/form_session.h"
#include "device/sim/bus_plan.h"

namespace tessarin {

// The scenario file format (JSON; every number may be an integer or a "0x..." string):
//   { "description": "free text, ignored",
//     "interfaces": [ { "path": "...", "vendorId": "0xFFF0", "productId": "0x4000",
//                       "version": "0x0100", "classGuid": "4D1E55B2-F16F-11CF-88CB-001111000030",
//                       "flags": 1, "caps": { "<HIDP_CAPS field, Reserved aside>": 65, ... },
//                       "keyboard": { "config": "0x68", "answer": "00 B1 FF 62", "stores": "0x00",
//                                     "dropsAfterSave": true, "failsWrite": 31, "staleReads": 1,
//                                     "silentForMs": 5000, "writes": 3 },
//                       "requiredSize": 7, "fail": { "<function>": <error code> },
//                       "serial": "SN-0042", "port": "1-2.3",
//                       "arrivesAfterMs": 200, "leavesAfterMs": 900 } ],
//     "fail": { "SetupDiGetClassDevsA": 13, "SetupDiEnumDeviceInterfaces": { "at": 3, "error": 31 } },
//     "keepLastErrorOnSuccess": [ "<function>" ],
//     "messages": { "<code>": "<text>" },
//     "actions": [ "write", "read", "close",
//                  { "select": { "OptionKBType": 2, "OptionOSPlatform": 0 } },
//                  { "clear": "OptionOSPlatform" }, { "unplug": 1 }, { "plug": { <interface> } },
//                  { "read": { "duringWait": 2, "do": [ "close" ] } } ] }
// Only "path" is required in an interface. "serial" (at most 126 characters, as a USB string)
// and "port" are what the platform reports for the interface, empty by default. A keyboard with
// "stores" keeps that byte whatever a write request carries; one with "dropsAfterSave" stores a
// write request, then leaves the bus so that the send fails with 1167 (a plug brings it back);
// one with "failsWrite": code fails each write request's send with that error code and stores
// nothing, as a transfer the controller failed;
// one with "staleReads": n answers the n reads after each write with the configuration it held
// before, as a keyboard still saving; one with "silentForMs": t never answers: each transfer
// waits t and fails with 121, as a driver's timeout ends it; "answer" is the whole raw answer to a read, as short as it
// is written (a shorter answer is padded with zeros, and the bus tells its true length);
// "writes" is the count of write requests it has already received. "arrivesAfterMs" keeps an
// interface off the bus until that many milliseconds after the bus was loaded (the program's
// start), "leavesAfterMs" unplugs it then (its handles fail as after an "unplug"); both at most
// a day. <function> is a function of ApiDeclarations other than GetLastError; "at" is accepted
// for SetupDiEnumDeviceInterfaces only. "duringWait: n" runs "do" inside the command's n-th
// settle delay (a Write has one, a Read two); the actions in "do" are plain ones (a click there
// is ignored, as the buttons are disabled). Nothing may follow a "close" in its list; after a
// close inside a wait, the later actions are not performed.
// A file is a regular file of at most 16 MiB, nests at most 32 arrays and objects deep, and
// each holds at most 256 members, no key twice; a bus at most 256 interfaces, plugged ones
// included; a path at most 32,767 bytes, a message text 4,096.

struct Action {
    enum class Kind { Write, Read, Close, Select, Clear, Unplug, Plug };

    Kind kind = Kind::Write;
    // Where the action stands in the file, "actions[3]" or "actions[3].read.do[0]".
    std::string place;
    // Select: the groups to set, in the order written.
    std::vector<std::pair<OptionGroupName, int>> selections;
    // Clear.
    OptionGroupName group = OptionGroupName::OptionKBType;
    // Unplug.
    int interfaceIndex = -1;
    // Plug. Optional only so that no interface is built by default (see scenario.cpp).
    std::optional<sim::InterfaceSpec> plugged;
    // Write and Read: 0 for a plain click, else the settle delay that runs `during`.
    int duringWait = 0;
    std::vector<Action> during;
};

struct Scenario {
    std::string fileName;
    sim::BusSpec bus;
    std::vector<Action> actions;
};

class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ScenarioError with one line, "FILE: PLACE: PROBLEM", e.g.
// "scenario.json: interfaces[1].caps.FeatureReportByteLenght: unknown key".
Scenario ParseScenario(std::string_view text, std::string_view fileName);

}  // namespace tessarin
