// tessarin-bench: the bench window on this machine's hidraw devices, with the program's icon
// and its own desktop entry's name, so that docks can match the two.
#include <QCoreApplication>

#include "app/bench/qt/bench_window.h"
#include "application_identity.h"
#include "device/device_operations.h"

namespace {

void IdentifyTheApplication() { tessarin::IdentifyApplication(QStringLiteral("io.github.tessarin.Bench")); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(IdentifyTheApplication)

int main(int argc, char** argv) { return tessarin::bench::RunQtBenchWindow(argc, argv, tessarin::ApiSystemLookup()); }
