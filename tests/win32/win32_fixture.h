// What the native window's tests share: a simulated bus of a few ordinary interfaces with or
// without the keyboard, the window loaded on it, and a pump for posted input.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/win32/win32_form.h"
#include "device/device_operations.h"
#include "device/sim/sim_devices.h"

namespace tessarin::test {

using layout::ControlId;

inline sim::BusSpec Bus(int ordinary, bool withKeyboard) { return sim::BusWith(ordinary, withKeyboard); }

// "OptionKBType(6)", "lstResults": a control as the failure messages name it.
inline std::string ControlName(const layout::Control& c) {
    std::string name(c.name);
    if (c.index >= 0) name.append("(").append(std::to_string(c.index)).append(")");
    return name;
}

// The place in the control table of one of its entries.
inline std::size_t PlaceOf(const layout::Control& c) { return static_cast<std::size_t>(&c - layout::kControls.data()); }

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

    void Click(ControlId button) { SendMessageA(form_->Control(button), BM_CLICK, 0, 0); }

    std::unique_ptr<Win32Form> form_;
};

}  // namespace tessarin::test
