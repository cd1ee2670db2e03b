#include "device/keyboard_lock.h"

namespace tessarin {

std::string LockFailureText(const LockFailure& why) {
    if (why.stopped) return "interrupted while waiting for another program to finish with it";
    if (why.inUse && why.holder) return "in use by another program (pid " + std::to_string(*why.holder) + ")";
    if (why.inUse) return "in use by another program";
    return "could not be locked (error " + std::to_string(why.error) + ")";
}

}  // namespace tessarin
