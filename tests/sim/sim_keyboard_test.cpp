// The simulated keyboard's feature reports: what a set stores, what a get answers, the length
// rule, interfaces without the keyboard's behaviour, and the record of every transfer.
#include <gmock/gmock.h>

#include "sim_fixture.h"

namespace tessarin::sim::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sends single feature reports to a simulated keyboard and compares the result, the last error,
// the stored configuration byte and the bus's record of the transfer. OpenKeyboard starts a new
// bus for each case, so one transfer leaves exactly one record and the configuration begins at
// 0x68. In these cases a set whose second byte is 0xA1 stores its fourth byte, and a get answers
// 00 B1 FF followed by the stored byte. Report fills the leading bytes up to the full length with
// zeros.
Bytes Report(std::size_t length, Bytes leading) {
    leading.resize(length, 0);
    return leading;
}

class KeyboardTest : public SimBusTest {
protected:
    // A bus of one ordinary interface and the keyboard with the given feature length.
    api::HANDLE OpenKeyboard(std::uint16_t featureLength, std::optional<Bytes> answer = std::nullopt) {
        BusSpec plan;
        // The mouse comes first so that the keyboard has index 1, and a record that wrongly
        // carried 0 would show. The last argument is the configuration the keyboard starts with.
        plan.interfaces = {Hid(kMouse), Keyboard(kKeyboard, featureLength, 0x68)};
        // Without a value the keyboard builds its answer from the stored configuration. An empty
        // vector is a value too and gives a report of zeros.
        plan.interfaces[1].keyboard->answer = std::move(answer);
        Start(plan);
        return Open(kKeyboard);
    }
};

TEST_F(KeyboardTest, ASetOfExactlyTheFeatureLengthSucceedsAndAWriteRequestStoresByte3) {
    struct Case {
        const char* name;
        std::uint16_t featureLength;
        Bytes report;  // its size is the length passed
        // 0 means the call succeeds.
        api::DWORD error;
        // The configuration after the call; 0x68 means it was left as it was.
        std::uint8_t stored;
    };
    // With length 65, bytes 00 A1 FF 23 store 0x23. With length 3 the same start succeeds but has
    // no fourth byte, so 0x68 stays. Lengths 64 and 66 fail with 87 and store nothing.
    const Case cases[] = {
        {"write request", 65, Report(65, {0x00, 0xA1, 0xFF, 0x23}), 0, 0x23},
        {"read request", 65, Report(65, {0x00, 0xB1, 0xFF}), 0, 0x68},
        {"write request of a 4-byte report", 4, {0x00, 0xA1, 0xFF, 0x45}, 0, 0x45},
        {"3 bytes carry no configuration", 3, {0x00, 0xA1, 0xFF}, 0, 0x68},
        {"one byte", 1, {0x00}, 0, 0x68},
        {"one byte short", 65, Report(64, {0x00, 0xA1, 0xFF, 0x23}), 87, 0x68},
        {"one byte long", 65, Report(66, {0x00, 0xA1, 0xFF, 0x23}), 87, 0x68},
        {"nothing", 65, {}, 87, 0x68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api::HANDLE handle = OpenKeyboard(c.featureLength);
        // The call takes a pointer to writable bytes, so it gets a copy and c.report stays intact
        // for the comparison with the record.
        Bytes report = c.report;
        const api::BOOLEAN ok = api::HidD_SetFeature(handle, report.data(), static_cast<api::ULONG>(report.size()));
        EXPECT_EQ(ok != 0, c.error == 0);
        EXPECT_EQ(api::GetLastError(), c.error);
        ASSERT_EQ(bus_.Keyboards().size(), 1u);
        EXPECT_EQ(bus_.Keyboards()[0].interface, 1);
        EXPECT_EQ(bus_.Keyboards()[0].config, c.stored);

        ASSERT_EQ(bus_.FeatureReports().size(), 1u);
        const FeatureReportRecord& r = bus_.FeatureReports()[0];
        EXPECT_EQ(r.interface, 1);
        EXPECT_TRUE(r.set);
        EXPECT_EQ(r.length, c.report.size());
        EXPECT_EQ(r.bytes, c.report) << "what was sent, also when it was refused";
        EXPECT_EQ(r.ok, c.error == 0);
    }
}

TEST_F(KeyboardTest, AGetOfExactlyTheFeatureLengthAnswersTheStoredConfiguration) {
    struct Case {
        const char* name;
        std::uint16_t featureLength;
        std::optional<Bytes> answer;
        api::ULONG length;
        api::DWORD error;
        Bytes received;  // empty: the buffer stays as it was
    };
    // A raw answer replaces the built one and is fitted to the feature length: 4 bytes are padded
    // with zeros to 65, and 5 bytes are cut to 3.
    const Case cases[] = {
        {"full report", 65, std::nullopt, 65, 0, Report(65, {0x00, 0xB1, 0xFF, 0x68})},
        {"short report", 2, std::nullopt, 2, 0, {0x00, 0xB1}},
        {"raw answer, padded", 65, Bytes{0x00, 0xB1, 0xFF, 0x62}, 65, 0, Report(65, {0x00, 0xB1, 0xFF, 0x62})},
        {"raw answer, cut", 3, Bytes{0x05, 0x06, 0x07, 0x08, 0x09}, 3, 0, {0x05, 0x06, 0x07}},
        {"empty raw answer", 4, Bytes{}, 4, 0, {0, 0, 0, 0}},
        {"one byte short", 65, std::nullopt, 64, 87, {}},
        {"one byte long", 65, std::nullopt, 66, 87, {}},
        {"zero length", 65, std::nullopt, 0, 87, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api::HANDLE handle = OpenKeyboard(c.featureLength, c.answer);
        // Eight extra bytes of 0xEE behind the length passed reveal a write beyond it.
        Bytes buffer(c.length + 8, 0xEE);
        const api::BOOLEAN ok = api::HidD_GetFeature(handle, buffer.data(), c.length);
        EXPECT_EQ(ok != 0, c.error == 0);
        EXPECT_EQ(api::GetLastError(), c.error);
        Bytes expected = c.received;
        // After a failure received is empty, so the whole expected buffer is 0xEE. After a success
        // it already has the full length, and only the eight guard bytes are added.
        expected.resize(c.length, 0xEE);
        expected.resize(c.length + 8, 0xEE);
        EXPECT_EQ(buffer, expected) << "nothing written past the length, nothing at all on failure";

        ASSERT_EQ(bus_.FeatureReports().size(), 1u);
        const FeatureReportRecord& r = bus_.FeatureReports()[0];
        EXPECT_EQ(r.interface, 1);
        EXPECT_FALSE(r.set);
        EXPECT_EQ(r.length, c.length);
        // A refused get records no bytes because none were delivered, whereas a refused set keeps
        // those that were sent.
        EXPECT_EQ(r.bytes, c.received);
        EXPECT_EQ(r.ok, c.error == 0);
    }
}

TEST_F(KeyboardTest, AWriteThenAReadRoundTripsTheConfiguration) {
    api::HANDLE handle = OpenKeyboard(65);
    Bytes write = Report(65, {0x00, 0xA1, 0xFF, 0x13});
    ASSERT_TRUE(api::HidD_SetFeature(handle, write.data(), 65));
    Bytes read(65, 0);
    ASSERT_TRUE(api::HidD_GetFeature(handle, read.data(), 65));
    // The answer is no echo of the write: the second byte is 0xB1, not 0xA1, and only the
    // configuration byte carries over.
    EXPECT_EQ(read, Report(65, {0x00, 0xB1, 0xFF, 0x13}));
    EXPECT_EQ(bus_.Keyboards()[0].config, 0x13);
}

TEST_F(KeyboardTest, InterfacesWithoutTheKeyboardsBehaviourFailFeatureCallsWith1) {
    BusSpec plan;
    plan.interfaces = {Hid(kMouse)};
    // With 65 announced and 65 passed the length is right, so the failure must come from the
    // missing behaviour, with 1 instead of 87.
    plan.interfaces[0].caps.FeatureReportByteLength = 65;  // a feature report it cannot take
    Start(plan);
    api::HANDLE handle = Open(kMouse);
    Bytes report(65, 0);
    EXPECT_FALSE(api::HidD_SetFeature(handle, report.data(), 65));
    EXPECT_EQ(api::GetLastError(), 1u);
    EXPECT_FALSE(api::HidD_GetFeature(handle, report.data(), 65));
    EXPECT_EQ(api::GetLastError(), 1u);
    EXPECT_TRUE(bus_.Keyboards().empty());
    // Both refused calls are recorded, under the interface they were sent to.
    ASSERT_EQ(bus_.FeatureReports().size(), 2u);
    EXPECT_EQ(bus_.FeatureReports()[0].interface, 0);
    EXPECT_FALSE(bus_.FeatureReports()[1].ok);
}

}  // namespace
}  // namespace tessarin::sim::testing
