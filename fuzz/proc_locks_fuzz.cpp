// Feeds arbitrary text to the reader of /proc/locks that names a keyboard's lock holder: no
// crash, a holder only from a FLOCK line of the file's numbers, and the holder's own line found
// whatever comes before it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/file_lock.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tessarin::filelock::FlockHolderIn;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto pid = FlockHolderIn(text, 8, 1, 12345)) {
        if (*pid <= 0) Broken("a holder that is no process");
        // The numbers may be written with leading zeros ("08:01:012345" or "8:1:12345").
        if (text.find("FLOCK") == std::string::npos || text.find("12345") == std::string::npos)
            Broken("a holder from a line that is not the file's lock");
    }
    const std::string withHolder = text + "\n1: FLOCK  ADVISORY  WRITE 4242 08:01:12345 0 EOF\n";
    const auto pid = FlockHolderIn(withHolder, 8, 1, 12345);
    if (!pid) Broken("the holder's line was not found");
    if (*pid != 4242 && text.find("12345") == std::string::npos) Broken("a holder from another line");
    return 0;
}
