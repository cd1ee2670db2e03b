#include "device/keyboard_lock.h"

#include <cstring>

namespace tessarin {

std::string LockFailureText(const LockFailure& why) {
    if (why.stopped) return "interrupted while waiting for another program to finish with it";
    if (why.inUse && why.holder) {
        std::string text = "in use by another program (pid " + std::to_string(*why.holder);
        if (!why.holderUser.empty()) text += ", user " + why.holderUser;
        if (!why.holderCommand.empty()) text += ", " + why.holderCommand;
        return text + ")";
    }
    if (why.inUse) return "in use by another program";
    if (why.foreign)
        return "locked out by another program: the keyboard's lock " + why.object +
               " is an object this program did not make and may not use; end the program that made it, or "
               "restart Windows";
#ifdef _WIN32
    return "could not be locked (error " + std::to_string(why.error) + ")";
#else
    return std::string("could not be locked: ") + std::strerror(static_cast<int>(why.error));
#endif
}

}  // namespace tessarin
