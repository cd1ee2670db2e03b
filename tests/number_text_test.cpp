// The number-to-text rules of the log lines and the report dump.
#include <gtest/gtest.h>

#include "log/number_text.h"

namespace tessarin {
namespace {

// The value is 64 bits wide, so a row can hold a negative number or one with bits set above the
// width, which is counted in bits.
struct Case {
    std::int64_t value;
    int width;
    const char* text;
};

// Only the low width bits count, without leading zeros: -3789 at 16 bits is 65536 - 3789 = 61747,
// or F133, and 0x1FF at 8 bits loses its ninth bit and gives FF.
TEST(NumberText, HexText) {
    const Case cases[] = {
        {-3789, 16, "F133"}, {16384, 16, "4000"},  {-1, 32, "FFFFFFFF"}, {10, 8, "A"},
        {0, 32, "0"},        {-1, 16, "FFFF"},     {255, 8, "FF"},       {500, 32, "1F4"},
        {0x0A12, 16, "A12"}, {0xF16F, 16, "F16F"}, {0x1FF, 8, "FF"},     {0x4D1E55B2, 32, "4D1E55B2"},
    };
    for (const Case& c : cases) EXPECT_EQ(HexText(c.value, c.width), c.text) << c.value << "/" << c.width;
}

TEST(NumberText, DecText) {
    // The sign depends on the width: 16 and 32 bits read as two's complement, so 0x8000 gives
    // -32768, while 8 bits read as unsigned, so -1 gives 255.
    const Case cases[] = {
        {0xFFFF, 16, "-1"},    {0x8000, 16, "-32768"}, {0xFF, 8, "255"}, {28, 32, "28"}, {0, 16, "0"},
        {0x7FFF, 16, "32767"}, {0xFFFFFFFF, 32, "-1"}, {65, 16, "65"},   {-1, 8, "255"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecText(c.value, c.width), c.text) << c.value << "/" << c.width;
}

// Unlike HexText, which turns 10 into "A", this one pads with a zero.
TEST(NumberText, HexByteAlwaysHasTwoDigits) {
    EXPECT_EQ(HexByte(0x00), "00");
    EXPECT_EQ(HexByte(0x0B), "0B");
    EXPECT_EQ(HexByte(0xCB), "CB");
}

}  // namespace
}  // namespace tessarin
