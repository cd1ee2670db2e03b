// Reading the guest's capture, and the settle delay as the emulated devices timed it.
#include "e2e_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace tessarin::e2e {
namespace {

using nlohmann::json;

// The shortest wait a keyboard may get between two requests.
constexpr std::int64_t kSettleDelayMicroseconds = 100000;

// A section enters the map only when its end line is reached, so one the guest left unfinished has
// no entry. An unset variable or a file that can't be opened gives an empty map.
std::map<std::string, Section> ReadCapture() {
    std::map<std::string, Section> sections;
    const char* file = std::getenv("TESSARIN_E2E_CAPTURE");
    if (file == nullptr) return sections;
    std::ifstream in(file);
    std::string line, name;
    Section current;
    const std::regex begin("@@@ begin (.+)"), end("@@@ end (.+) rc=(-?[0-9]+)");
    std::smatch m;
    while (std::getline(in, line)) {
        // In these regexes `.` doesn't match a carriage return, so a CRLF line would match neither
        // marker. Ran's exact comparison of items needs it gone too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (std::regex_match(line, m, begin)) {
            name = m[1];
            current = {};
        } else if (std::regex_match(line, m, end) && m[1] == name) {
            current.rc = std::stoi(m[2]);
            sections[name] = current;
            // An empty name means no section is open, so lines between sections are dropped. An
            // end line with another name doesn't close the section and is kept as its text.
            name.clear();
        } else if (!name.empty()) {
            current.text += line + "\n";
        }
    }
    return sections;
}

}  // namespace

bool Matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

bool Searches(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

// The match holds iterators into `text`, so its groups are copied into strings before returning. A
// group that took no part becomes an empty string.
std::vector<std::string> FirstMatch(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) return {};
    return std::vector<std::string>(match.begin(), match.end());
}

const std::map<std::string, Section>& Capture() {
    // Read once, on the first call; later calls return the same map, so iterators from separate
    // calls can be compared.
    static const std::map<std::string, Section> sections = ReadCapture();
    return sections;
}

bool Ran(const std::string& item) {
    const auto it = Capture().find("run");
    if (it == Capture().end()) return true;  // its checks then say what is missing
    std::istringstream lines(it->second.text);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
        if (line == item) return true;
        // Blank lines don't count as items: a run section holding nothing else is treated as
        // naming none.
        any = any || !line.empty();
    }
    return !any;
}

json Devices(const std::string& name) {
    const auto it = Capture().find(name + ".devices");
    // With exceptions off, malformed JSON yields a discarded value, which is no object and so ends
    // in the same failure as a missing section.
    const json devices = it == Capture().end() ? json() : json::parse(it->second.text, nullptr, false);
    if (!devices.is_object() || !devices.contains("devices") || !devices["devices"].is_array()) {
        ADD_FAILURE() << "no record of the devices of " << name;
        return json::array();
    }
    return devices["devices"];
}

void ExpectSettleDelays(const json& devices, std::size_t transfers, const std::string& what) {
    struct Arrival {
        std::int64_t at;
        std::string device;
        std::string report;
    };
    std::vector<Arrival> arrivals;
    for (const json& device : devices)
        for (const json& t : device.value("transfers", json::array()))
            arrivals.push_back({t["atMicroseconds"].get<std::int64_t>(), device["node"].get<std::string>(),
                                t["report"].get<std::string>()});
    ASSERT_EQ(arrivals.size(), transfers) << what << ": the devices saw another number of requests";
    // The transfers of all devices are merged into one timeline, so the delay must hold across
    // devices too. Arrivals at 0, 100000 and 199999 us fail at the last, with a gap of 99999.
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    for (std::size_t k = 1; k < arrivals.size(); ++k) {
        const std::int64_t gap = arrivals[k].at - arrivals[k - 1].at;
        EXPECT_GE(gap, kSettleDelayMicroseconds)
            << what << ": request " << k << " (" << arrivals[k].report << " report on " << arrivals[k].device
            << ") came " << gap << " us after request " << k - 1 << " (" << arrivals[k - 1].report << " report on "
            << arrivals[k - 1].device << ")";
    }
}

std::string Spaced(std::vector<int> bytes, std::size_t length) {
    // This also cuts off bytes beyond `length`. Spaced({0xB1}, 3) gives "B1 00 00".
    bytes.resize(length, 0);
    std::string text;
    char digits[4];
    for (int b : bytes) {
        std::snprintf(digits, sizeof digits, "%s%02X", text.empty() ? "" : " ", b);
        text += digits;
    }
    return text;
}

}  // namespace tessarin::e2e
