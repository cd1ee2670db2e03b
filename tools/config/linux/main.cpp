// tessarin-config: frmMain in the Qt window, on this machine's HID devices through hidraw. The
// window carries the desktop entry's name and the program's icon, so docks can match the two.
#include <QCoreApplication>

#include "app/qt/qt_session.h"
#include "application_identity.h"
#include "device/device_operations.h"

namespace {

// Runs while the application object is made, before the window exists.
void IdentifyTheApplication() { tessarin::IdentifyApplication(QStringLiteral("io.github.tessarin.Config")); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(IdentifyTheApplication)

int main(int argc, char** argv) { return tessarin::RunQtWindow(argc, argv, tessarin::ApiSystemLookup()); }
