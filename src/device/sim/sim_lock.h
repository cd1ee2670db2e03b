// Where the simulated bus's keyboard locks live. A bus that exists only in this process locks
// within it; a bus kept in a file (tessarinctl-sim) is shared by every run on that file, so
// its keyboards lock across processes: a lock file "FILE.lock-HASH" per keyboard beside it
// (flock), or on Windows a named mutex derived from the file and the keyboard's path.
#pragma once

#include <string>

namespace tessarin::sim {

// An empty name goes back to locks within this process.
void SetKeyboardLockFile(const std::string& busFile);

}  // namespace tessarin::sim
