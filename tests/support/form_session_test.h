// The window tests that every toolkit shares, written once against FormSession. Each toolkit's
// suite instantiates FormSessionTest with its factory; what only a real toolkit can show (its
// widgets, its window) comes through the factory's probes, which the headless one leaves empty.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/form_session.h"
#include "device/sim/sim_devices.h"

namespace tessarin::test {

struct ButtonStates {
    bool write;
    bool read;
};

// Qt hides a closed window, Win32 destroys it.
enum class WindowState { Shown, Hidden, Gone };

struct SessionFactory {
    std::string toolkit;
    std::function<std::unique_ptr<FormSession>(SystemLookup)> make;
    std::function<ButtonStates(const FormSession&)> buttons;
    // Read from the toolkit's own widgets; empty where the toolkit has none.
    std::function<WindowState()> window;
    WindowState afterClose = WindowState::Gone;
    std::function<std::vector<int>(OptionGroupName)> checkedButtons;  // the buttons shown checked
};

inline std::ostream& operator<<(std::ostream& out, const SessionFactory& factory) { return out << factory.toolkit; }
inline std::string ToolkitName(const testing::TestParamInfo<SessionFactory>& info) { return info.param.toolkit; }

class FormSessionTest : public testing::TestWithParam<SessionFactory> {
protected:
    FormSession& Open(sim::BusSpec bus);
    void TearDown() override;
    ButtonStates Buttons() const { return GetParam().buttons(*session_); }

    std::unique_ptr<FormSession> session_;
};

}  // namespace tessarin::test
