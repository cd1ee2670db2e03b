// What a dock matches a window to its program by: the desktop entry's name and the icon built in
// (the PNGs under :/window-icon), the same rule for each of the Linux programs' windows.
#pragma once

#include <QString>

namespace tessarin {

// Called while the application object is made (from a Q_COREAPP_STARTUP_FUNCTION), before any
// window exists.
void IdentifyApplication(const QString& desktopFileName);

}  // namespace tessarin
