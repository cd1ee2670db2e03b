// Rows of tessarinctl's table: keyboards that fail, answer oddly or go away.
#include "ctl_cases.h"

namespace tessarin::ctltest {

// Builds the table rows for a keyboard that fails, answers oddly or leaves the bus, each pairing
// one command line on a named bus with the exit status it must give. A row then adds the printed
// lines or JSON values it checks, and `after`, the configuration and write count the simulated
// keyboard ends with. The two views are kept apart because they may differ: in
// drops_after_save_write_json the tool reports `config` null, as it can't know, while the keyboard
// holds 0x20 after 1 write. Only saves_slowly_write and the two split rows expect status 0; the
// others expect 1.
std::vector<CtlCase> FaultCases() {
    // Designated initializers must follow the member order of CtlCase, and members left out keep
    // their defaults. How far a transfer got decides the values: a failed or unexpected first read
    // gives `changed` false, `before` null and 0 writes; a write that reads back wrong gives
    // `changed` true with `verified` false. A well-formed answer outside the table still shows its
    // value (0x24, model and host null), but 00 C1 FF 45 is refused although it ends in 0x45. In
    // saves_too_slowly_write the error names 0x45, what the verify read saw, while `after` finds
    // 0x20, stored later.
    return {
        // Failures of the keyboard itself.
        {.name = "failing_read",
         .bus = "failing",
         .args = {"read"},
         .status = 1,
         .out =
             {"hid#kbd-a  error: the answer to the read request did not come: A device attached to the system is not "
              "functioning.; replug the keyboard and retry"}},
        {.name = "failing_write_writes_nothing",
         .bus = "failing",
         .args = {"write", "--model", "ZL-A1", "--host", "Linux", "--json"},
         .status = 1,
         .json = {{"/keyboards/0/changed", false},
                  {"/keyboards/0/config", nullptr},
                  {"/keyboards/0/before", nullptr},
                  {"/keyboards/0/status", 1}},
         .after = {{.interface = 0, .config = "0x45", .writes = 0}}},
        {.name = "odd_answer_read",
         .bus = "odd-answer",
         .args = {"read"},
         .status = 1,
         .out =
             {"hid#kbd-a  0x24 (not in the table)  error: the keyboard answered 0x24, which is no configuration of the "
              "table; store one with `tessarinctl write --model MODEL --host HOST`"}},
        {.name = "odd_answer_read_json",
         .bus = "odd-answer",
         .args = {"read", "--json"},
         .status = 1,
         .json = {{"/keyboards/0/config", "0x24"}, {"/keyboards/0/model", nullptr}, {"/keyboards/0/host", nullptr}}},
        {.name = "forgetful_write",
         .bus = "forgetful",
         .args = {"write", "--model", "ZL-A1", "--host", "Linux"},
         .status = 1,
         .out = {"hid#kbd-a  error: verify mismatch: wrote ZL-A1 Linux (0x20), the keyboard holds 0x00 (not in the "
                 "table); "
                 "retry, and replace the keyboard if it keeps happening"},
         .after = {{.interface = 0, .config = "0x00", .writes = 1}}},
        {.name = "forgetful_write_json",
         .bus = "forgetful",
         .args = {"write", "--model", "ZL-A1", "--host", "Linux", "--json"},
         .status = 1,
         .json = {{"/keyboards/0/changed", true},
                  {"/keyboards/0/config", "0x00"},
                  {"/keyboards/0/model", nullptr},
                  {"/keyboards/0/verified", false},
                  {"/keyboards/0/before/config", "0x45"},
                  {"/keyboards/0/status", 1}}},
        // An answer that is no read answer is never decoded, and a write is not blamed on it.
        {.name = "short_answer_read",
         .bus = "short-answer",
         .args = {"read"},
         .status = 1,
         .out = {"hid#kbd-a  error: the keyboard gave an unexpected answer (3 bytes: 00 B1 FF) to the read request; "
                 "replug "
                 "the keyboard and retry"}},
        {.name = "short_answer_write_json",
         .bus = "short-answer",
         .args = {"write", "--model", "ZL-A1", "--host", "Linux", "--json"},
         .status = 1,
         .json = {{"/keyboards/0/config", nullptr},
                  {"/keyboards/0/changed", false},
                  {"/keyboards/0/before", nullptr},
                  {"/keyboards/0/error",
                   "the keyboard gave an unexpected answer (3 bytes: 00 B1 FF) to the read request; "
                   "replug the keyboard and retry"}},
         .after = {{.interface = 0, .config = "0x45", .writes = 0}}},
        {.name = "foreign_answer_read",
         .bus = "foreign-answer",
         .args = {"read"},
         .status = 1,
         .out = {"hid#kbd-a  error: the keyboard gave an unexpected answer (4 bytes: 00 C1 FF 45) to the read request; "
                 "replug the keyboard and retry"}},
        {.name = "padded_foreign_answer_read",
         .bus = "padded-foreign-answer",
         .args = {"read"},
         .status = 1,
         .out = {"hid#kbd-a  error: the keyboard gave an unexpected answer (8 bytes: 00 42 00 00 00 07 ..) to the read "
                 "request; replug the keyboard and retry"}},
        // The keyboard stored the write and left the bus before it confirmed it.
        {.name = "drops_after_save_write",
         .bus = "drops-after-save",
         .args = {"write", "--model", "ZL-A1", "--host", "Linux"},
         .status = 1,
         .out =
             {"hid#kbd-a  error: the write may have reached the keyboard; run `tessarinctl read` (the send failed: The "
              "device is not connected.)"},
         .after = {{.interface = 0, .config = "0x20", .writes = 1}}},
        {.name = "drops_after_save_write_json",
         .bus = "drops-after-save",
         .args = {"write", "--model", "ZL-A1", "--host", "Linux", "--json"},
         .status = 1,
         .json = {{"/keyboards/0/config", nullptr},
                  {"/keyboards/0/model", nullptr},
                  {"/keyboards/0/before/config", "0x45"},
                  {"/keyboards/0/verified", false},
                  {"/keyboards/0/status", 1},
                  {"/interrupted", false}},
         .after = {{.interface = 0, .config = "0x20", .writes = 1}}},
        // A mismatch is read once more: the keyboard is blamed only when it repeats.
        {.name = "saves_slowly_write",
         .bus = "saves-slowly",
         .args = {"write", "--model", "ZL-A1", "--host", "Linux"},
         .status = 0,
         .out = {"hid#kbd-a  ZL-A1 Linux (0x20)  written and verified (was ZL-B2 DOS (0x45))"},
         .after = {{.interface = 0, .config = "0x20", .writes = 1}}},
        {.name = "saves_too_slowly_write",
         .bus = "saves-too-slowly",
         .args = {"write", "--model", "ZL-A1", "--host", "Linux"},
         .status = 1,
         .out = {"hid#kbd-a  error: verify mismatch: wrote ZL-A1 Linux (0x20), the keyboard holds ZL-B2 DOS (0x45); "
                 "retry, and "
                 "replace the keyboard if it keeps happening"},
         .after = {{.interface = 0, .config = "0x20", .writes = 1}}},
        {.name = "no_feature_report",
         .bus = "no-feature-report",
         .args = {"read"},
         .status = 1,
         .out =
             {"hid#kbd-a  error: has no feature report (Feature Report Byte Length 0): transfers refused; this "
              "interface "
              "carries the keyboard's IDs but not its configuration report, `tessarinctl scan` shows the interfaces"}},
        {.name = "report_32768_read",
         .bus = "report-32768",
         .args = {"read"},
         .status = 1,
         .out =
             {"hid#kbd-a  error: its feature report of 32768 bytes is longer than the 65-byte report buffer: transfers "
              "refused"},
         .after = {{.interface = 0, .config = "0x45", .writes = 0}}},
        {.name = "report_32768_list_json",
         .bus = "report-32768",
         .args = {"list", "--json"},
         .status = 1,
         .json = {{"/keyboards/0/featureReportByteLength", 32768}, {"/keyboards/0/status", 1}},
         .after = {{.interface = 0, .config = "0x45", .writes = 0}}},
        {.name = "report_65535_write",
         .bus = "report-65535",
         .args = {"write", "--model", "ZL-A1", "--host", "Linux"},
         .status = 1,
         .out =
             {"hid#kbd-a  error: its feature report of 65535 bytes is longer than the 65-byte report buffer: transfers "
              "refused"},
         .after = {{.interface = 0, .config = "0x45", .writes = 0}}},

        {.name = "split_read",
         .bus = "split",
         .args = {"read"},
         .status = 0,
         .out = {"hid#kbd-a&col02  ZL-B2 DOS (0x45)"}},
        {.name = "split_list",
         .bus = "split",
         .args = {"list"},
         .status = 0,
         .out = {"hid#kbd-a&col02  version 0x0100  feature report 65 bytes  ZL-B2 DOS (0x45)"}},
    };
}

}  // namespace tessarin::ctltest
