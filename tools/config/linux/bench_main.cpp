// tessarin-bench: the bench window on this machine's hidraw devices, with the program's icon
// and its own desktop entry's name, so that docks can match the two.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>

#include "app/bench/qt/bench_window.h"
#include "device/device_operations.h"

namespace {

void IdentifyTheApplication() {
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tessarin.Bench"));
    QIcon icon;
    for (const QString& png : QDir(QStringLiteral(":/window-icon")).entryList({QStringLiteral("*.png")}))
        icon.addFile(QStringLiteral(":/window-icon/") + png);
    if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(IdentifyTheApplication)

int main(int argc, char** argv) { return tessarin::bench::RunQtBenchWindow(argc, argv, tessarin::ApiSystemLookup()); }
