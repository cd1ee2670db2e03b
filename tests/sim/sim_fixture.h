// A small bus for the simulated backend's tests: a few ordinary HID interfaces and the
// keyboard, and short helpers for the platform calls that every test repeats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/api_declarations.h"
#include "device/sim/sim_bus.h"

namespace tessarin::sim::testing {

// Builders for interface plans feed a fixture that loads them on the current bus. SetUp loads the
// three-interface plan, a test may call Start again to replace it, and TearDown loads an empty one
// so that no interfaces carry over. The static helpers go through the platform calls, which take
// no bus argument, so a plan has to be loaded before they are used.
inline InterfaceSpec Hid(std::string path, std::uint16_t vendorId = 0xFFF1, std::uint16_t productId = 0x0040) {
    InterfaceSpec plan;
    plan.path = std::move(path);
    plan.vendorId = vendorId;
    plan.productId = productId;
    plan.version = 0x0100;
    plan.caps.Usage = 2;
    plan.caps.UsagePage = 1;
    plan.caps.InputReportByteLength = 5;
    return plan;
}

// Starts from Hid and overrides the usage, so version and input report length stay the same. The
// default feature length of 65 matches the buffers the tests pass.
inline InterfaceSpec Keyboard(std::string path, std::uint16_t featureLength = 65, std::uint8_t config = 0x68) {
    InterfaceSpec plan = Hid(std::move(path), 0xFFF0, 0x4000);
    plan.caps.Usage = 6;
    plan.caps.FeatureReportByteLength = featureLength;
    plan.keyboard = KeyboardBehaviour{config, std::nullopt};
    return plan;
}

inline std::uintptr_t Bits(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

inline api::HANDLE HandleValue(std::uintptr_t bits) { return reinterpret_cast<api::HANDLE>(bits); }

class SimBusTest : public ::testing::Test {
public:
    // Interfaces 0 and 1 are ordinary, 2 is the keyboard.
    static constexpr const char* kMouse = "\\\\?\\hid#vid_fff1&pid_0040#1&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    static constexpr const char* kPad = "\\\\?\\hid#vid_fff2&pid_c52b#2&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    static constexpr const char* kKeyboard = "\\\\?\\hid#vid_fff0&pid_4000#3&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";

    // The order is relied on: tests use 0, 1 and 2 both to edit this plan and as member indices.
    static BusSpec ThreeInterfaces() {
        BusSpec plan;
        plan.interfaces = {Hid(kMouse), Hid(kPad, 0xFFF2, 0xC52B), Keyboard(kKeyboard)};
        return plan;
    }

    // The caller owns the set and has to destroy it.
    static api::HDEVINFO NewSet() {
        return api::SetupDiGetClassDevsA(&kHidGuid, nullptr, nullptr, api::kDigcfPresent | api::kDigcfDeviceInterface);
    }

    static api::BOOL Enumerate(api::HDEVINFO set, api::DWORD memberIndex, api::SP_DEVICE_INTERFACE_DATA& data) {
        // Clearing first lets callers pass an uninitialised or reused structure; cbSize must then
        // be set before the call.
        data = {};
        data.cbSize = sizeof(api::SP_DEVICE_INTERFACE_DATA);
        return api::SetupDiEnumDeviceInterfaces(set, nullptr, &kHidGuid, memberIndex, &data);
    }

    // Asks for no read or write access, which suffices for attributes and feature reports. Failure
    // gives InvalidHandleValue, not null.
    static api::HANDLE Open(const std::string& path) {
        return api::CreateFileA(path.c_str(), 0, api::kFileShareRead | api::kFileShareWrite, nullptr,
                                api::kOpenExisting, 0, nullptr);
    }

    // Leaves a known non-zero last-error value: a failed open gives 2.
    static void LeaveError2() {
        ASSERT_EQ(Open("no such path"), api::InvalidHandleValue());
        ASSERT_EQ(api::GetLastError(), 2u);
    }

protected:
    void SetUp() override { Start(ThreeInterfaces()); }
    void TearDown() override { bus_.Reset({}); }

    void Start(BusSpec plan) { bus_.Reset(std::move(plan)); }

    std::vector<std::string> Violations() const { return bus_.Violations(); }

    Bus& bus_ = Bus::Current();
};

}  // namespace tessarin::sim::testing
