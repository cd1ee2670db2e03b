// tessarin-config: frmMain in the Qt window, on this machine's HID devices through hidraw. The
// window carries the desktop entry's name and the program's icon, so docks can match the two.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>

#include "app/qt/qt_session.h"
#include "device/device_operations.h"

namespace {

// Runs while the application object is made, before the window exists.
void IdentifyTheApplication() {
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tessarin.Config"));
    QIcon icon;
    for (const QString& png : QDir(QStringLiteral(":/window-icon")).entryList({QStringLiteral("*.png")}))
        icon.addFile(QStringLiteral(":/window-icon/") + png);
    if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(IdentifyTheApplication)

int main(int argc, char** argv) { return tessarin::RunQtWindow(argc, argv, tessarin::ApiSystemLookup()); }
