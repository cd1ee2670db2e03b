// tessarin-config: frmMain in the Qt window, on this machine's HID devices through hidraw.
#include "app/qt/qt_session.h"
#include "device/device_operations.h"

int main(int argc, char** argv) {
    return tessarin::RunQtWindow(argc, argv, tessarin::ApiSystemLookup());
}
