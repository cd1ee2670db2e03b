// What the real-kernel test's guest wrote (TESSARIN_E2E_CAPTURE), for the host-side checks:
// its sections, the emulated devices' records, and the settle delay measured at the devices.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tessarin::e2e {

struct Section {
    std::string text;
    int rc = -1;
};

// Every "@@@ begin NAME" ... "@@@ end NAME rc=N" section, by NAME.
const std::map<std::string, Section>& Capture();

// Whether this guest ran `item` (guest-test, a scenario or a bench): each guest runs one group's
// items, and a check of another group's skips. A guest told no items ran all of them.
bool Ran(const std::string& item);

// The devices of one emulator run (section NAME.devices) in the order they were created;
// an empty array, and a failure, when the guest wrote none.
nlohmann::json Devices(const std::string& name);

// Every request that reached any of `devices`, in order of arrival, came at least the settle
// delay after the one before it; `transfers` is how many there must be.
void ExpectSettleDelays(const nlohmann::json& devices, std::size_t transfers, const std::string& what);

// Two upper-case digits per byte, blank-separated, padded with zeros to `length` bytes: how the
// transcripts and the emulator write reports.
std::string Spaced(std::vector<int> bytes, std::size_t length);

// std::regex's whole match and search, compiled in one file of the checks (e2e_capture.cpp): its
// instantiations take seconds to compile in each file that uses it.
bool Matches(const std::string& text, const std::string& pattern);
bool Searches(const std::string& text, const std::string& pattern);
// The first match of `pattern` in `text` and its groups, as std::smatch numbers them; empty when
// there is none.
std::vector<std::string> FirstMatch(const std::string& text, const std::string& pattern);

}  // namespace tessarin::e2e
