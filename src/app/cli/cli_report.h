// What tessarinctl prints: one line per keyboard or interface for a person, one JSON object
// for a script. Both are made from the same records.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_arguments.h"
#include "app/cli/device_session.h"
#include "log/record_file.h"

namespace tessarin::cli {

struct KeyboardOutcome {
    std::string path;
    std::optional<InterfaceIds> ids;
    InterfaceLocation location;
    std::optional<int> featureLength;      // list, when the keyboard opened
    std::optional<std::uint8_t> config;    // the stored configuration as far as known
    std::optional<std::uint8_t> previous;  // write: the one read before writing
    bool written = false;
    // write: the write request's send failed in a way that may have reached the keyboard
    // (`changed` is then not known).
    bool mayHaveWritten = false;
    bool verified = false;
    std::string error;  // empty when the keyboard did what was asked
    int status = 0;
    // A signal ended the run before this keyboard was done; `reached` says what reached it
    // ("write sent, not verified", "nothing sent"), `error` that it was interrupted and
    // `status` is the signal's.
    bool interrupted = false;
    std::string reached;
};

std::string KeyboardLine(Verb verb, const KeyboardOutcome& outcome);
std::string InterfaceLine(const SeenInterface& seen);

// {"schemaVersion": 1, "keyboards": [...]} and {"schemaVersion": 1, "interfaces": [...]}, each
// ending in a newline. Within a schema version keys are only ever added, never renamed or
// dropped: scripts and the Ansible modules read them.
// `interrupted`: a signal ended the run. `listingError`, when not empty: the interfaces could
// not be listed, said as the top-level "error" (absent otherwise).
std::string KeyboardsJson(Verb verb, const std::vector<KeyboardOutcome>& outcomes, bool interrupted,
                          const std::string& listingError = {});
std::string InterfacesJson(const std::vector<SeenInterface>& interfaces, const std::string& listingError = {});
// "the HID interfaces could not be listed: SetupDiGetClassDevsA failed: ..." for a failed listing.
std::string ListingFailedText(const std::string& failure);
// What watch says of it: at the start the run ends on it; later the next arrival searches again.
std::string ListingFailedLine(const std::string& failure, bool atStart);
// watch: the line of the `number`th keyboard done, OK or FAIL first; its JSON Lines object (the
// keys of write's, and its number, result, time and what reached it); the summary object
// that ends a run, with the schema version; and its row of the --record file.
std::string WatchLine(int number, const KeyboardOutcome& outcome);
// The same for a person at a terminal: OK or FAIL (in colour with `colour`), then what happened
// or why it failed, then where, each line within kScreenWidth characters; a failure's remedy
// (what follows the reason's first "; ") on indented lines of its own.
inline constexpr std::size_t kScreenWidth = 100;
std::string WatchScreenLines(int number, const KeyboardOutcome& outcome, bool colour);
// "hidraw4 (serial SN-0043): no answer yet, waiting up to 5 s": a transfer still unanswered a
// second after it began; the node's name without its folder.
std::string NoAnswerYetLine(const std::string& path, const InterfaceLocation& location);
inline constexpr const char* kNoAnswerYet = "no answer yet, waiting up to 5 s";
// "failed: SN-0043, /dev/hidraw7": the failed keyboards by serial number, by path where they
// have none; those past `shown` counted only.
std::string WatchFailedLine(const std::vector<std::string>& failed, std::size_t more);
std::string WatchKeyboardJson(int number, const KeyboardOutcome& outcome, std::chrono::system_clock::time_point at);
std::string WatchSummaryJson(int configured, int written, int unchanged, int failed, bool interrupted,
                             const std::string& listingError = {});
// `target`: the configuration the run stores.
log::RecordRow RecordRowOf(const KeyboardOutcome& outcome, std::chrono::system_clock::time_point at,
                           std::uint8_t target);
// The version and the IDs this build looks for.
std::string VersionJson(const std::string& program);

}  // namespace tessarin::cli
