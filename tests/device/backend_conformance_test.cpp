// The backend contract's observable rules, the same for every backend: what each call returns,
// what it leaves as the last-error value, and what it does with handles, sets and preparsed
// data it never gave out or has taken back. Built once per backend (TESSARIN_BACKEND names it);
// the codes each backend leaves are a row of kRows, and a backend without a row is held to
// the rules that name no code.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/api_declarations.h"
#include "device/arrivals.h"
#include "device/device_state.h"
#include "device/interface_identity.h"
#include "device/transfer_facts.h"

#ifdef TESSARIN_BACKEND_IS_SIM
#include "device/sim/sim_bus.h"
#include "device/sim/sim_devices.h"
#endif
#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessarin {
namespace {

// Types and values by their own names; every call qualified, since on Windows the system's
// functions of the same names would be found as well.
using namespace api;

// The last-error values a backend leaves, by reason; none where the contract names no code
// for the backend (the rule is then only that the value is not 0).
struct Codes {
    std::string_view backend;
    bool lists = true;                                  // false: every call fails with `unsupported`
    std::optional<DWORD> unsupported = std::nullopt;    // the code of a call the backend cannot make
    std::optional<DWORD> badHandle = std::nullopt;      // a set, handle or data not made here or taken back
    std::optional<DWORD> badParameter = std::nullopt;   // an argument the contract refuses (null class)
    std::optional<DWORD> badRecordSize = std::nullopt;  // a record whose cbSize is not the platform's
    std::optional<DWORD> noSuchPath = std::nullopt;     // CreateFileA of a path that names nothing
    std::optional<DWORD> noMoreItems = std::nullopt;    // enumeration past the last member
    std::optional<DWORD> noRoom = std::nullopt;         // FormatMessageA's text does not fit
};

constexpr Codes kRows[] = {
    {.backend = "sim",
     .badHandle = kErrorInvalidHandle,
     .badParameter = kErrorInvalidParameter,
     .badRecordSize = kErrorInvalidUserBuffer,
     .noSuchPath = kErrorFileNotFound,
     .noMoreItems = kErrorNoMoreItems,
     .noRoom = kErrorInsufficientBuffer},
    {.backend = "null",
     .lists = false,
     .unsupported = kErrorNotSupported,
     .badHandle = kErrorNotSupported,
     .badParameter = kErrorNotSupported,
     .badRecordSize = kErrorNotSupported,
     .noSuchPath = kErrorNotSupported,
     .noRoom = kErrorNotSupported},
#ifndef _WIN32
    {.backend = "linux",
     .badHandle = EBADF,
     .badParameter = EINVAL,
     .badRecordSize = EINVAL,
     .noSuchPath = ENOENT,
     .noMoreItems = ENODATA,
     .noRoom = ERANGE},
#endif
    // Under Windows (and Wine) most codes are the system's own; sure are the end of a walk and
    // what the backend refuses itself.
    {.backend = "win32", .badHandle = kErrorInvalidHandle, .noMoreItems = kErrorNoMoreItems},
};

const Codes& Row() {
    static const Codes unknown{.backend = TESSARIN_BACKEND};
    for (const Codes& row : kRows)
        if (row.backend == TESSARIN_BACKEND) return row;
    return unknown;
}

// Values no backend hands out: far above any handle table, never a live descriptor.
HANDLE NeverOpened() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x3FFFFF00)); }
HDEVINFO NeverMade() { return reinterpret_cast<HDEVINFO>(static_cast<std::intptr_t>(0x3FFFFF10)); }
PHIDP_PREPARSED_DATA NeverGiven() {
    return reinterpret_cast<PHIDP_PREPARSED_DATA>(static_cast<std::intptr_t>(0x3FFFFF20));
}

// A failure leaves a reason: the row's code where it names one, else anything but 0.
void ExpectReason(std::optional<DWORD> expected, const char* call) {
    const DWORD error = api::GetLastError();
    if (expected)
        EXPECT_EQ(error, *expected) << call;
    else
        EXPECT_NE(error, 0u) << call;
}

class BackendContract : public testing::Test {
protected:
    void SetUp() override {
#ifdef TESSARIN_BACKEND_IS_SIM
        // The simulated bus starts empty; a mouse and a keyboard give the walk members.
        sim::BusSpec bus;
        bus.interfaces = {sim::OrdinaryHid(0), sim::ConfigurableKeyboard()};
        sim::Bus::Current().Reset(std::move(bus));
#endif
    }

    const Codes& codes = Row();
};

TEST_F(BackendContract, TheLastErrorBelongsToItsThreadAndReadingItChangesNothing) {
    EXPECT_EQ(api::CloseHandle(NeverOpened()), 0);
    const DWORD here = api::GetLastError();
    EXPECT_NE(here, 0u);
    EXPECT_EQ(api::GetLastError(), here);
    DWORD there = 1;
    std::thread([&] { there = api::GetLastError(); }).join();
    EXPECT_EQ(there, 0u) << "a new thread starts at 0";
    EXPECT_NE(api::InsufficientBufferError(), 0u);
}

TEST_F(BackendContract, NothingNeverHandedOutIsUsedOrReleased) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    std::uint8_t report[65] = {};
    std::uint8_t serial[256] = {};
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    HIDP_CAPS caps{};
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;

    EXPECT_EQ(api::HidD_GetAttributes(NeverOpened(), &attributes), 0);
    ExpectReason(codes.badHandle, "HidD_GetAttributes");
    EXPECT_EQ(api::HidD_GetPreparsedData(NeverOpened(), &preparsed), 0);
    ExpectReason(codes.badHandle, "HidD_GetPreparsedData");
    EXPECT_EQ(api::HidD_SetFeature(NeverOpened(), report, sizeof report), 0);
    ExpectReason(codes.badHandle, "HidD_SetFeature");
    EXPECT_FALSE(SendMayHaveArrived(api::GetLastError())) << "nothing leaves through a handle never opened";
    EXPECT_EQ(api::HidD_GetFeature(NeverOpened(), report, sizeof report), 0);
    ExpectReason(codes.badHandle, "HidD_GetFeature");
    EXPECT_EQ(api::HidD_GetSerialNumberString(NeverOpened(), serial, sizeof serial), 0);
    EXPECT_EQ(api::CloseHandle(NeverOpened()), 0);
    ExpectReason(codes.badHandle, "CloseHandle");
    EXPECT_EQ(api::CloseHandle(InvalidHandleValue()), 0);
    EXPECT_EQ(api::HidP_GetCaps(NeverGiven(), &caps), kHidpStatusInvalidPreparsedData);
    EXPECT_EQ(api::HidD_FreePreparsedData(NeverGiven()), 0);
    EXPECT_EQ(api::SetupDiEnumDeviceInterfaces(NeverMade(), nullptr, &kHidGuid, 0, &data), 0);
    ExpectReason(codes.badHandle, "SetupDiEnumDeviceInterfaces");
    EXPECT_EQ(api::SetupDiDestroyDeviceInfoList(NeverMade()), 0);
    ExpectReason(codes.badHandle, "SetupDiDestroyDeviceInfoList");
    EXPECT_EQ(ReceivedFeatureLength(NeverOpened()), std::nullopt);
}

#ifndef _WIN32
// A descriptor the backend did not open is never closed, whatever its number.
TEST_F(BackendContract, ADescriptorOfSomeoneElseStaysOpen) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(api::CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(ends[0]))), 0);
    ExpectReason(codes.badHandle, "CloseHandle");
    EXPECT_NE(fcntl(ends[0], F_GETFD), -1) << "the pipe was closed";
    close(ends[0]);
    close(ends[1]);
}
#endif

TEST_F(BackendContract, RefusedArgumentsAndUnknownPathsFail) {
    EXPECT_EQ(api::SetupDiGetClassDevsA(nullptr, nullptr, nullptr, kDigcfPresent | kDigcfDeviceInterface),
              InvalidHandleValue());
    ExpectReason(codes.badParameter, "SetupDiGetClassDevsA");

    const HANDLE none =
        api::CreateFileA("no-such-interface", 0, kFileShareRead | kFileShareWrite, nullptr, kOpenExisting, 0, nullptr);
    EXPECT_EQ(none, InvalidHandleValue());
    EXPECT_NE(none, nullptr);
    ExpectReason(codes.noSuchPath, "CreateFileA");

    std::string why;
    const auto monitor = OpenArrivalMonitor(why);
    if (monitor == nullptr) {
        EXPECT_FALSE(why.empty()) << "no monitor and no reason";
    } else {
        EXPECT_FALSE(monitor->Source().empty());
    }
    EXPECT_EQ(InterfaceIdentity("no-such-interface"), std::nullopt);
    const InterfaceLocation location = InterfaceLocationOf("no-such-interface");
    EXPECT_EQ(location.serial, "");
    EXPECT_EQ(location.port, "");
}

TEST_F(BackendContract, MessagesFitOrFailAndASuccessKeepsTheLastError) {
    char text[512] = {};
    const DWORD flags = kFormatMessageFromSystem | kFormatMessageIgnoreInserts;
    EXPECT_EQ(api::CloseHandle(NeverOpened()), 0);
    const DWORD before = api::GetLastError();
    const DWORD length = api::FormatMessageA(flags, nullptr, before, 0, text, sizeof text, nullptr);
    if (!codes.lists) {
        EXPECT_EQ(length, 0u);
        ExpectReason(codes.unsupported, "FormatMessageA");
        return;
    }
    ASSERT_GT(length, 2u) << "no text for the code a call just left";
    EXPECT_EQ(std::strlen(text), length);
    EXPECT_EQ(std::string_view(text + length - 2, 2), "\r\n");
    EXPECT_EQ(api::GetLastError(), before) << "a success keeps the value";

    char tiny[2] = {};
    EXPECT_EQ(api::FormatMessageA(flags, nullptr, before, 0, tiny, sizeof tiny, nullptr), 0u);
    ExpectReason(codes.noRoom, "FormatMessageA");
}

// A whole walk: every member's path in two detail calls, every interface that opens answers
// for its handle and its preparsed data, and each is refused once it was taken back.
TEST_F(BackendContract, AWalkHandsOutAndTakesBackEachThingOnce) {
    const HDEVINFO set = api::SetupDiGetClassDevsA(&kHidGuid, nullptr, nullptr, kDigcfPresent | kDigcfDeviceInterface);
    if (!codes.lists) {
        EXPECT_EQ(set, InvalidHandleValue());
        ExpectReason(codes.unsupported, "SetupDiGetClassDevsA");
        GUID guid{};
        api::HidD_GetHidGuid(&guid);
        ExpectReason(codes.unsupported, "HidD_GetHidGuid");
        EXPECT_EQ(guid.Data1, 0u) << "left as it was";
        return;
    }
    ASSERT_NE(set, InvalidHandleValue()) << "error " << api::GetLastError();
    int opened = 0;
    DWORD index = 0;
    for (;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (api::SetupDiEnumDeviceInterfaces(set, nullptr, &kHidGuid, index, &data) == 0) break;
        SCOPED_TRACE("member " + std::to_string(index));

        SP_DEVICE_INTERFACE_DATA wrong{};
        wrong.cbSize = sizeof wrong + 1;
        EXPECT_EQ(api::SetupDiEnumDeviceInterfaces(set, nullptr, &kHidGuid, index, &wrong), 0);
        ExpectReason(codes.badRecordSize, "SetupDiEnumDeviceInterfaces");

        DWORD required = 0;
        if (api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr) == 0) {
            EXPECT_EQ(api::GetLastError(), api::InsufficientBufferError());
        }
        ASSERT_GE(required, 6u) << "the offset 4, a path and its NUL";
        std::vector<std::uint8_t> bytes(required, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(bytes.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + 1;
        EXPECT_EQ(api::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, &required, nullptr), 0);
        ExpectReason(codes.badRecordSize, "SetupDiGetDeviceInterfaceDetailA");
        std::fill(bytes.begin(), bytes.end(), 0);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        ASSERT_NE(api::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, &required, nullptr), 0);
        const std::string path(reinterpret_cast<const char*>(bytes.data()) + 4);
        EXPECT_FALSE(path.empty());
        EXPECT_EQ(bytes.back(), 0);

        const HANDLE handle =
            api::CreateFileA(path.c_str(), 0, kFileShareRead | kFileShareWrite, nullptr, kOpenExisting, 0, nullptr);
        EXPECT_NE(handle, nullptr) << "never null";
        if (handle == InvalidHandleValue()) continue;  // not ours to open (permissions, in use)
        ++opened;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        EXPECT_NE(api::HidD_GetAttributes(handle, &attributes), 0);
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (api::HidD_GetPreparsedData(handle, &preparsed) != 0) {
            HIDP_CAPS caps{};
            EXPECT_EQ(api::HidP_GetCaps(preparsed, &caps), kHidpStatusSuccess);
            EXPECT_NE(api::HidD_FreePreparsedData(preparsed), 0);
            EXPECT_EQ(api::HidP_GetCaps(preparsed, &caps), kHidpStatusInvalidPreparsedData) << "freed";
            EXPECT_EQ(api::HidD_FreePreparsedData(preparsed), 0) << "freed twice";
        }
        EXPECT_NE(api::CloseHandle(handle), 0);
        EXPECT_EQ(api::CloseHandle(handle), 0) << "closed twice";
        ExpectReason(codes.badHandle, "CloseHandle");
        EXPECT_EQ(api::HidD_GetAttributes(handle, &attributes), 0) << "used after its close";
        ExpectReason(codes.badHandle, "HidD_GetAttributes");
    }
    ExpectReason(codes.noMoreItems, "SetupDiEnumDeviceInterfaces");
#ifdef TESSARIN_BACKEND_IS_SIM
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(opened, 2);
#endif
    // What the walk met, for a caller that knows what is attached (the real-kernel guest).
    std::printf("conformance walk: %lu interfaces, %d opened\n", static_cast<unsigned long>(index), opened);
    EXPECT_NE(api::SetupDiDestroyDeviceInfoList(set), 0);
    EXPECT_EQ(api::SetupDiDestroyDeviceInfoList(set), 0) << "destroyed twice";
    ExpectReason(codes.badHandle, "SetupDiDestroyDeviceInfoList");
}

// Sessions on different threads call at once, each on its own sets, handles and preparsed
// data: every walk, open, transfer and close of one thread gives what it gives alone, and
// each thread's last-error value is its own calls'.
TEST_F(BackendContract, TwoThreadsCallAtOnceEachOnItsOwnHandles) {
    constexpr int kRounds = 60;
    std::atomic<int> ready{0};
    struct Outcome {
        std::vector<std::string> problems;
        int walks = 0, opened = 0, transfers = 0;
    } outcomes[2];
    const auto work = [&](Outcome& out) {
        const auto problem = [&](const std::string& what) {
            if (out.problems.size() < 10)
                out.problems.push_back(what + " (error " + std::to_string(api::GetLastError()) + ")");
        };
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            const HDEVINFO set =
                api::SetupDiGetClassDevsA(&kHidGuid, nullptr, nullptr, kDigcfPresent | kDigcfDeviceInterface);
            if (set == InvalidHandleValue()) {
                if (codes.lists)
                    problem("SetupDiGetClassDevsA failed");
                else if (codes.unsupported && api::GetLastError() != *codes.unsupported)
                    problem("another thread's code");
                continue;
            }
            ++out.walks;
            for (DWORD index = 0;; ++index) {
                SP_DEVICE_INTERFACE_DATA data{};
                data.cbSize = sizeof data;
                if (api::SetupDiEnumDeviceInterfaces(set, nullptr, &kHidGuid, index, &data) == 0) {
                    if (codes.noMoreItems && api::GetLastError() != *codes.noMoreItems) problem("the walk's end");
                    break;
                }
                DWORD required = 0;
                api::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
                if (required < 6) {
                    problem("no detail size");
                    continue;
                }
                std::vector<std::uint8_t> bytes(required, 0);
                auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(bytes.data());
                detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
                if (api::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, &required, nullptr) == 0) {
                    problem("no detail");
                    continue;
                }
                const std::string path(reinterpret_cast<const char*>(bytes.data()) + 4);
                const HANDLE handle =
                    api::CreateFileA(path.c_str(), kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite,
                                     nullptr, kOpenExisting, 0, nullptr);
                if (handle == InvalidHandleValue()) continue;  // not ours to open
                ++out.opened;
                HIDD_ATTRIBUTES attributes{};
                attributes.Size = sizeof attributes;
                PHIDP_PREPARSED_DATA preparsed = nullptr;
                HIDP_CAPS caps{};
                if (api::HidD_GetAttributes(handle, &attributes) == 0) problem("HidD_GetAttributes failed");
                if (api::HidD_GetPreparsedData(handle, &preparsed) != 0) {
                    if (api::HidP_GetCaps(preparsed, &caps) != kHidpStatusSuccess) problem("HidP_GetCaps failed");
                    if (api::HidD_FreePreparsedData(preparsed) == 0) problem("HidD_FreePreparsedData failed");
                }
                // Only the keyboard's report is read, and only reading: harmless on a real one.
                if (IsTargetKeyboard(attributes.VendorID, attributes.ProductID) && caps.FeatureReportByteLength > 1) {
                    std::vector<std::uint8_t> report(caps.FeatureReportByteLength, 0);
                    if (api::HidD_GetFeature(handle, report.data(), static_cast<ULONG>(report.size())) != 0) {
                        ++out.transfers;
                        if (api::GetLastError() != 0) problem("a success left another thread's code");
                    }
                }
                if (api::CloseHandle(handle) == 0) problem("CloseHandle failed");
            }
            if (api::SetupDiDestroyDeviceInfoList(set) == 0) problem("SetupDiDestroyDeviceInfoList failed");
            // A failure of this thread's own, whatever the other one does meanwhile.
            api::CloseHandle(NeverOpened());
            const DWORD mine = api::GetLastError();
            if (mine == 0 || (codes.badHandle && mine != *codes.badHandle))
                problem("the last error is not this thread's");
        }
    };
    std::thread other([&] { work(outcomes[1]); });
    work(outcomes[0]);
    other.join();
    for (const Outcome& out : outcomes) {
        EXPECT_TRUE(out.problems.empty()) << out.problems.front();
        EXPECT_EQ(out.walks, codes.lists ? kRounds : 0);
#ifdef TESSARIN_BACKEND_IS_SIM
        EXPECT_EQ(out.opened, 2 * kRounds);
        EXPECT_EQ(out.transfers, kRounds) << "each thread's read of the keyboard, on its own handle";
#endif
    }
#ifdef TESSARIN_BACKEND_IS_SIM
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
    EXPECT_EQ(sim::Bus::Current().OpenSets(), 0);
    // Only the closes of a handle never opened, which each thread makes on purpose.
    for (const std::string& violation : sim::Bus::Current().Violations())
        EXPECT_NE(violation.find("was never opened"), std::string::npos) << violation;
#endif
}

}  // namespace
}  // namespace tessarin
