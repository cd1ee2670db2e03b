// The Win32 toolkit as the runners and the program use it: a scripted session on the native
// window, and the interactive program's window with its message loop.
#pragma once

#include <memory>

#include "app/form_session.h"

namespace tessarin {

// The real native window, driven as a user would drive it; message boxes are shown and answered
// with OK at once, and recorded.
std::unique_ptr<FormSession> MakeWin32Session(SystemLookup lookup);

// Shows frmMain and runs it until the user closes it; returns the program's exit code.
int RunWin32Window(SystemLookup lookup);

}  // namespace tessarin
