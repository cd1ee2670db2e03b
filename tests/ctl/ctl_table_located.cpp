// Rows of tessarinctl's table: serial numbers and ports, and the version for a script.
#include "ctl_cases.h"

#include "device/target_identity.h"

namespace tessarin::ctltest {

// Builds the table rows that show keyboards by serial number and USB port, choose them with
// --device, and print the version as JSON. The `located` bus carries most of them: one serial is
// unique, SN-2 is shared by two keyboards, and each port is distinct, so a port can single out
// what a serial can't. Choosing by SN-2 therefore ends a write with status 5 and 0 writes unless
// --all is given. The other failures keep their own statuses: 2 for an empty serial, 3 for no
// match, 4 for the locked keyboard.
std::vector<CtlCase> LocatedCases() {
    // Two numberings meet in these rows: `/keyboards/N` counts keyboards only, while
    // `/interfaces/N` and `after` count every interface, the mouse at 1 included. So hid#kbd-c is
    // `/keyboards/2` but interface 3, and a wrong index would check another device. Text output
    // leaves out a missing serial or port, where JSON gives an empty string. In
    // located_write_serial_all, kbd-c already holds 0x20, so it is `unchanged` with 0 writes and
    // is listed ahead of kbd-b, which goes from 0x68 to 0x20 in 1 write. `err` is a regular
    // expression, `out` plain text with unescaped parentheses.
    return {
        // Serial numbers and ports: shown where the platform has them, and chosen by --device.
        {.name = "located_list",
         .bus = "located",
         .args = {"list"},
         .status = 0,
         .out = {"hid#kbd-a  serial SN-1  port 1-2  version 0x0100  feature report 65 bytes  ZL-B2 DOS (0x45)",
                 "hid#kbd-b  serial SN-2  port 1-3.1  version 0x0100  feature report 65 bytes  ZL-B4 Windows (0x68)",
                 "hid#kbd-c  serial SN-2  port 1-3.2  version 0x0100  feature report 65 bytes  ZL-A1 Linux (0x20)"}},
        {.name = "located_list_json",
         .bus = "located",
         .args = {"list", "--json"},
         .status = 0,
         .json = {{"/keyboards/0/serial", "SN-1"},
                  {"/keyboards/0/port", "1-2"},
                  {"/keyboards/2/serial", "SN-2"},
                  {"/keyboards/2/port", "1-3.2"}}},
        {.name = "located_scan",
         .bus = "located",
         .args = {"scan"},
         .status = 0,
         .out =
             {"hid#kbd-a  serial SN-1  port 1-2  vendor " + kVendor +
                  "  product 0x4000  version 0x0100  usage page 0xFF00  usage 0x0001  feature report 65 bytes  opened  "
                  "[keyboard]",
              "hid#mouse-1  vendor " + kOtherVendor +
                  "  product 0x1000  version 0x0110  usage page 0x0001  usage 0x0002  feature report 0 bytes  opened",
              "hid#kbd-b  serial SN-2  port 1-3.1  vendor " + kVendor +
                  "  product 0x4000  version 0x0100  usage page 0xFF00  usage 0x0001  feature report 65 bytes  opened  "
                  "[keyboard]",
              "hid#kbd-c  serial SN-2  port 1-3.2  vendor " + kVendor +
                  "  product 0x4000  version 0x0100  usage page 0xFF00  usage 0x0001  feature report 65 bytes  opened  "
                  "[keyboard]"}},
        {.name = "located_scan_json",
         .bus = "located",
         .args = {"scan", "--json"},
         .status = 0,
         .json = {{"/interfaces/0/serial", "SN-1"},
                  {"/interfaces/0/port", "1-2"},
                  {"/interfaces/1/serial", ""},
                  {"/interfaces/1/port", ""}}},
        {.name = "unlocated_read_json",
         .bus = "one",
         .args = {"read", "--json"},
         .status = 0,
         .json = {{"/keyboards/0/serial", ""}, {"/keyboards/0/port", ""}}},
        {.name = "located_locked_list_json",
         .bus = "located-locked",
         .args = {"list", "--json"},
         .status = 4,
         .json = {{"/keyboards/0/serial", "SN-1"}, {"/keyboards/0/port", "1-2"}, {"/keyboards/0/status", 4}}},
        {.name = "located_read_serial",
         .bus = "located",
         .args = {"read", "--device", "serial:SN-1"},
         .status = 0,
         .out = {"hid#kbd-a  serial SN-1  port 1-2  ZL-B2 DOS (0x45)"}},
        {.name = "located_write_port",
         .bus = "located",
         .args = {"write", "--device", "port:1-3.2", "--model", "ZL-B4", "--host", "Windows"},
         .status = 0,
         .out = {"hid#kbd-c  serial SN-2  port 1-3.2  ZL-B4 Windows (0x68)  written and verified (was ZL-A1 Linux "
                 "(0x20))"},
         .after = {{.interface = 0, .config = "0x45", .writes = 0},
                   {.interface = 2, .config = "0x68", .writes = 0},
                   {.interface = 3, .config = "0x68", .writes = 1}}},
        {.name = "located_write_serial_several",
         .bus = "located",
         .args = {"write", "--device", "serial:SN-2", "--model", "ZL-A1", "--host", "Linux", "--json"},
         .status = 5,
         .json = {{"/keyboards/0/path", "hid#kbd-b"}, {"/keyboards/1/path", "hid#kbd-c"}, {"/keyboards/1/status", 5}},
         .err =
             "^tessarinctl: 2 keyboards match --device serial:SN-2; name one by its path, or act on each with --all:\n"
             "  hid#kbd-b\n  hid#kbd-c\n$",
         .after = {{.interface = 2, .config = "0x68", .writes = 0}, {.interface = 3, .config = "0x20", .writes = 0}}},
        {.name = "located_write_serial_all",
         .bus = "located",
         .args = {"write", "--device", "serial:SN-2", "--all", "--model", "ZL-A1", "--host", "Linux"},
         .status = 0,
         .out = {"hid#kbd-c  serial SN-2  port 1-3.2  ZL-A1 Linux (0x20)  unchanged",
                 "hid#kbd-b  serial SN-2  port 1-3.1  ZL-A1 Linux (0x20)  written and verified (was ZL-B4 Windows "
                 "(0x68))"},
         .after = {{.interface = 0, .config = "0x45", .writes = 0},
                   {.interface = 2, .config = "0x20", .writes = 1},
                   {.interface = 3, .config = "0x20", .writes = 0}}},
        {.name = "located_read_serial_none",
         .bus = "located",
         .args = {"read", "--device", "serial:SN-9"},
         .status = 3,
         .err = "^tessarinctl: no keyboard with the serial number SN-9; `tessarinctl list` shows the keyboards' serial "
                "numbers\n$"},
        {.name = "located_read_port_none",
         .bus = "located",
         .args = {"read", "--device", "port:1-4"},
         .status = 3,
         .err = "^tessarinctl: no keyboard at the USB port 1-4; `tessarinctl list` shows the keyboards' ports\n$"},
        // A keyboard without a serial number is not chosen by an empty one.
        {.name = "serial_empty",
         .bus = "one",
         .args = {"read", "--device", "serial:"},
         .status = 2,
         .err = "^tessarinctl: --device \"serial:\" names no serial number or port" + kUsageEnd},

        // The version and the IDs for a script.
        {.name = "version_json",
         .bus = "none",
         .args = {"--version", "--json"},
         .status = 0,
         .json = {{"/schemaVersion", 1},
                  {"/program", "tessarinctl"},
                  {"/version", "1.0.0"},
                  {"/vendorId", kVendor},
                  {"/productId", "0x4000"},
                  {"/placeholderVendorId", TargetVendorIsPlaceholder}}},
    };
}

}  // namespace tessarin::ctltest
