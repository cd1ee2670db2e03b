// The Qt toolkit for the programs: the application object, scripted sessions for the
// scenario runner, and the interactive window.
#pragma once

#include <memory>

#include "app/form_session.h"
#include "log/api_result_log.h"

class QApplication;

namespace tessarin {

class QtToolkit {  // owns the QApplication (offscreen platform when there is no display)
public:
    QtToolkit(int& argc, char** argv);
    ~QtToolkit();
    std::unique_ptr<FormSession> MakeSession(SystemLookup lookup);  // message boxes answered OK at once, recorded

private:
    std::unique_ptr<QApplication> app_;
};

// What the no-display line tells the user to do instead; the installed programs that need no
// display are installed with the window.
inline constexpr const char* kInstalledWithoutDisplay =
    "without a display, use tessarinctl, or tessarin-script SCENARIO.json";

// Whether a window can be shown; without a display, prints the one line (ending in
// `withoutDisplay`) and says no.
bool QtDisplayAvailable(int argc, char** argv, const char* withoutDisplay = kInstalledWithoutDisplay);

// The interactive window until it is closed; prints one line (ending in `withoutDisplay`) and
// returns 1 when there is no display.
int RunQtWindow(int& argc, char** argv, SystemLookup lookup, const char* withoutDisplay = kInstalledWithoutDisplay);

}  // namespace tessarin
