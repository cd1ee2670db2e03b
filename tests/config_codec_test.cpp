// The configuration codec: the 21 codes both ways, the refusals, and the two requests.
#include <gtest/gtest.h>

#include "config/config_codec.h"

namespace tessarin {
namespace {

struct Code {
    int model;
    int host;
    std::uint8_t byte;
};

// Every model with every host, as the keyboard stores them.
// clang-format off
constexpr Code kCodes[] = {
    {0, 0, 0x20}, {1, 0, 0x21}, {2, 0, 0x22}, {3, 0, 0x23}, {4, 0, 0x25}, {5, 0, 0x26}, {6, 0, 0x28},
    {0, 1, 0x40}, {1, 1, 0x41}, {2, 1, 0x42}, {3, 1, 0x43}, {4, 1, 0x45}, {5, 1, 0x46}, {6, 1, 0x48},
    {0, 2, 0x60}, {1, 2, 0x61}, {2, 2, 0x62}, {3, 2, 0x63}, {4, 2, 0x65}, {5, 2, 0x66}, {6, 2, 0x68},
};
// clang-format on

TEST(ConfigCodec, EncodesAndDecodesEveryCombination) {
    for (const Code& c : kCodes) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " host " << c.host);
        EXPECT_EQ(EncodeConfigByte(c.model, c.host), c.byte);
        const auto decoded = DecodeConfigByte(c.byte);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->OptionOSPlatform, c.host);
        EXPECT_EQ(decoded->OptionKBType, c.model);
    }
}

TEST(ConfigCodec, RefusesEveryOtherByte) {
    int matches = 0;
    for (int b = 0; b < 256; ++b) {
        if (DecodeConfigByte(static_cast<std::uint8_t>(b))) ++matches;
    }
    EXPECT_EQ(matches, 21);
    // Model codes 0x04 and 0x07, host code 0, bit 4 or bit 7 set.
    for (std::uint8_t b : {0x24, 0x27, 0x29, 0x30, 0x64, 0x69, 0x00, 0xFF, 0x44, 0x47, 0x08, 0xE8})
        EXPECT_FALSE(DecodeConfigByte(b).has_value()) << int(b);
}

TEST(ConfigCodec, AGroupWithoutSelectionAddsNothing) {
    EXPECT_EQ(EncodeConfigByte(4, std::nullopt), 0x05);  // bare model code: refused when read back
    EXPECT_FALSE(DecodeConfigByte(EncodeConfigByte(4, std::nullopt)).has_value());
    EXPECT_EQ(EncodeConfigByte(std::nullopt, 1), 0x40);  // bare host code: reads back as ZL-A1
    EXPECT_EQ(EncodeConfigByte(std::nullopt, std::nullopt), 0x00);
    EXPECT_EQ(EncodeConfigByte(7, 3), 0x00);  // indices outside the groups read no table
}

TEST(ConfigCodec, WriteRequestOverwritesEveryByte) {
    ConfigReportBuffer report;
    report.fill(0xEE);
    BuildWriteRequest(report, EncodeConfigByte(6, 2));
    const std::uint8_t head[] = {0x00, 0xA1, 0xFF, 0x68, 0x10, 0x04, 0x02, 0x03};
    for (std::size_t i = 0; i < report.size(); ++i) EXPECT_EQ(report[i], i < 8 ? head[i] : 0) << "index " << i;
}

TEST(ConfigCodec, ReadRequestOverwritesEveryByte) {
    ConfigReportBuffer report;
    report.fill(0xEE);
    BuildReadRequest(report);
    for (std::size_t i = 0; i < report.size(); ++i) EXPECT_EQ(report[i], i == 1 ? 0xB1 : 0) << "index " << i;
}

}  // namespace
}  // namespace tessarin
