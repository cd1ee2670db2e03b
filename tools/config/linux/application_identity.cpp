// The desktop entry's name and the built-in icon of a Linux program's windows.
#include "application_identity.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>

namespace tessarin {

void IdentifyApplication(const QString& desktopFileName) {
    QGuiApplication::setDesktopFileName(desktopFileName);
    QIcon icon;
    for (const QString& png : QDir(QStringLiteral(":/window-icon")).entryList({QStringLiteral("*.png")}))
        icon.addFile(QStringLiteral(":/window-icon/") + png);
    if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
}

}  // namespace tessarin
