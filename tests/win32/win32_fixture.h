// What the native window's tests share: a simulated bus of a few ordinary interfaces with or
// without the keyboard, the window loaded on it, and a pump for posted input.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/win32/win32_form.h"
#include "device/device_operations.h"
#include "device/sim/sim_bus.h"

namespace tessarin::test {

inline sim::InterfaceSpec OrdinaryHid(int n) {
    sim::InterfaceSpec spec;
    spec.path = "\\\\?\\hid#vid_045e&pid_" + std::to_string(1000 + n) + "#" + std::to_string(n) +
                "&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    spec.vendorId = 0x045E;
    spec.productId = static_cast<std::uint16_t>(0x1000 + n);
    spec.caps.Usage = 2;
    spec.caps.UsagePage = 1;
    return spec;
}

inline sim::InterfaceSpec ConfigurableKeyboard(std::uint8_t config = 0x62) {
    sim::InterfaceSpec spec;
    spec.path = "\\\\?\\hid#vid_fff0&pid_4000&mi_01#8&1f9a3b2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    spec.vendorId = TargetVendorId;
    spec.productId = TargetProductId;
    spec.version = 0x0100;
    spec.caps.UsagePage = 0xFF00;
    spec.caps.FeatureReportByteLength = 65;
    spec.keyboard = sim::KeyboardBehaviour{config, std::nullopt};
    return spec;
}

// `ordinary` plain interfaces, then the keyboard when asked for.
inline sim::BusSpec Bus(int ordinary, bool withKeyboard) {
    sim::BusSpec spec;
    for (int n = 0; n < ordinary; ++n) spec.interfaces.push_back(OrdinaryHid(n));
    if (withKeyboard) spec.interfaces.push_back(ConfigurableKeyboard());
    return spec;
}

// "OptionKBType(6)", "lstResults": a control as the failure messages name it.
inline std::string ControlName(const layout::Control& c) {
    std::string name(c.name);
    if (c.index >= 0) name.append("(").append(std::to_string(c.index)).append(")");
    return name;
}

class Win32WindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        form_.reset();
        sim::Bus::Current().Reset({});
    }

    Win32Form& Open(sim::BusSpec bus) {
        sim::Bus::Current().Reset(std::move(bus));
        form_ = std::make_unique<Win32Form>(ApiSystemLookup(), Win32Form::MessageBoxMode::AnswerOk);
        EXPECT_TRUE(form_->Load());
        form_->PumpPending();
        return *form_;
    }

    // A key pressed and released on the focused control, as the keyboard driver posts it.
    void Press(UINT key) {
        const HWND focus = GetFocus();
        ASSERT_NE(focus, nullptr) << "no control has the focus";
        PostMessageA(focus, WM_KEYDOWN, key, 1);
        PostMessageA(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
        form_->PumpPending();
    }

    void Click(const char* button) { SendMessageA(form_->Control(button), BM_CLICK, 0, 0); }

    std::unique_ptr<Win32Form> form_;
};

}  // namespace tessarin::test
