// What the Qt suites share: the application made once by the test main, a bus with the
// keyboard on it, and the lookup of frmMain's widgets by their control names.
#pragma once

#include <QApplication>
#include <QWidget>

#include <string>

#include "app/qt/qt_session.h"
#include "device/device_operations.h"
#include "device/sim/sim_devices.h"

namespace tessarin::qt_test {

QtToolkit& Toolkit();

inline void ResetBus(bool withKeyboard) { sim::Bus::Current().Reset(sim::BusWith(0, withKeyboard, 0x68)); }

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
