// What the Qt suites share: the application made once by the test main, a bus with the
// keyboard on it, and the lookup of frmMain's widgets by their control names.
#pragma once

#include <QApplication>
#include <QWidget>

#include <string>

#include "app/qt/qt_session.h"
#include "device/device_operations.h"
#include "device/sim/sim_bus.h"

namespace tessarin::qt_test {

QtToolkit& Toolkit();

inline sim::InterfaceSpec Keyboard() {
    sim::InterfaceSpec keyboard;
    keyboard.path = "\\\\?\\hid#vid_fff0&pid_4000#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    keyboard.vendorId = TargetVendorId;
    keyboard.productId = TargetProductId;
    keyboard.version = 0x0100;
    keyboard.caps.FeatureReportByteLength = 65;
    keyboard.keyboard = sim::KeyboardBehaviour{0x68, std::nullopt};
    return keyboard;
}

inline void ResetBus(bool withKeyboard) {
    sim::BusSpec plan;
    if (withKeyboard) plan.interfaces.push_back(Keyboard());
    sim::Bus::Current().Reset(plan);
}

// The live frmMain window; there is one at a time.
inline QWidget* FormWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("frmMain")) return widget;
    return nullptr;
}

template <typename T = QWidget>
T* Control(const std::string& name) {
    QWidget* window = FormWindow();
    return window != nullptr ? window->findChild<T*>(QString::fromStdString(name)) : nullptr;
}

inline int CallCount(const std::string& function) {
    int count = 0;
    for (const sim::CallRecord& call : sim::Bus::Current().Calls()) count += call.function == function;
    return count;
}

}  // namespace tessarin::qt_test
