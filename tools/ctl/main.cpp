// tessarinctl: the command-line tool on this machine's HID interfaces (hidraw on Linux,
// hid.dll and setupapi.dll on Windows).
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/tessarinctl.h"
#include "app/unicode_arguments.h"
#include "device/device_operations.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = tessarin::Utf8Arguments(argc, argv);
    const int status = tessarin::cli::RunTessarinctl(args, tessarin::ApiSystemLookup(), std::cout, std::cerr);
    std::cout.flush();
    return status;
}
