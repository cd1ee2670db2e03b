// The capability records computed from report descriptors: the boot keyboard of the notes, the
// keyboards that the real-kernel test emulates, each counting rule on its own, several report IDs
// and collections, what Linux's parser skips or clamps, and the descriptors it refuses, which
// must be refused with the offending byte.
#include <gtest/gtest.h>

#include "device/linux/report_descriptor.h"
#include "keyboard_descriptors.h"

namespace tessarin {
namespace {

using descriptors::Hex;
using descriptors::kBootKeyboard;
using descriptors::kConfigurableKeyboard;

// The fifteen fields the log shows, in the log's order.
struct Caps {
    // The fields are plain ints in the order of the expected rows below, so a row can be written
    // as bare numbers in braces and read against this list.
    int usage, usagePage, input, output, feature, links;
    int inButtons, inValues, inIndices, outButtons, outValues, outIndices;
    int featureButtons, featureValues, featureIndices;
    bool operator==(const Caps&) const = default;
};

// The initialisers are matched to the fields of Caps by position. Since they are all numbers,
// swapping two of them would still compile and would compare the wrong fields.
Caps Fields(const api::HIDP_CAPS& c) {
    return {c.Usage,
            c.UsagePage,
            c.InputReportByteLength,
            c.OutputReportByteLength,
            c.FeatureReportByteLength,
            c.NumberLinkCollectionNodes,
            c.NumberInputButtonCaps,
            c.NumberInputValueCaps,
            c.NumberInputDataIndices,
            c.NumberOutputButtonCaps,
            c.NumberOutputValueCaps,
            c.NumberOutputDataIndices,
            c.NumberFeatureButtonCaps,
            c.NumberFeatureValueCaps,
            c.NumberFeatureDataIndices};
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Caps; without it a failed comparison shows raw bytes. Usage and page are printed in hex, and
// std::dec switches back before the lengths and counts.
void PrintTo(const Caps& c, std::ostream* os) {
    *os << "{usage " << std::hex << c.usage << " page " << c.usagePage << std::dec << ", lengths " << c.input << "/"
        << c.output << "/" << c.feature << ", links " << c.links << ", input " << c.inButtons << "/" << c.inValues
        << "/" << c.inIndices << ", output " << c.outButtons << "/" << c.outValues << "/" << c.outIndices
        << ", feature " << c.featureButtons << "/" << c.featureValues << "/" << c.featureIndices << "}";
}

// A refusal is reported with EXPECT_TRUE because ASSERT_TRUE needs a function returning void. The
// caller's own comparison then still runs and prints the name of its case.
std::vector<Caps> Records(const std::vector<std::uint8_t>& descriptor) {
    const DescriptorCaps result = ComputeCollectionCaps(descriptor);
    EXPECT_TRUE(result.Accepted()) << result.error;
    std::vector<Caps> records;
    for (const auto& c : result.collections) records.push_back(Fields(c));
    return records;
}

// Hex reads up to the first token that is not a hexadecimal number, so a row may hold nothing but
// bytes with white space between them. Joined pieces need a space at the seam.
std::vector<Caps> Records(const std::string& hex) { return Records(Hex(hex)); }

// The record of the configurable keyboard, which every keyboard of the real-kernel test shows.
const Caps kKeyboardRecord = {6, 1, 9, 2, 65, 1, 2, 0, 173, 1, 0, 5, 0, 1, 1};

// The records stand in the order in which the top-level collections appear in the descriptor; a
// descriptor without a collection expects an empty list.
struct WholeCase {
    const char* name;
    std::string descriptor;
    std::vector<Caps> records;
};

// The lengths count one byte for the report ID even when the descriptor has none. The boot
// keyboard's input is 8 modifier bits, 8 constant bits and 6 key bytes, 8 bytes in all, so 9; its
// 5 LED bits and 3 padding bits make 1 byte, so 2. Its 173 input indices are the 8 modifiers E0 to
// E7 plus the 165 usages 00 to A4. A kind of report with no items has length 0.
TEST(ReportDescriptor, GivesTheRecordOfEachTopLevelCollection) {
    // The mouse has 3 button bits, 5 padding bits and two axis bytes, so 3 bytes and the ID give
    // 4, and 3 button usages plus 2 axes give 5 indices. In the second of the two collections,
    // usages 0 to 23C hex make 573 indices, while one 16-bit field makes a length of 3.
    const WholeCase cases[] = {
        {"boot keyboard", kBootKeyboard, {{6, 1, 9, 2, 0, 1, 2, 0, 173, 1, 0, 5, 0, 0, 0}}},
        {"configurable keyboard", kConfigurableKeyboard, {kKeyboardRecord}},
        {"mouse with a nested physical collection",
         "05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 75 "
         "05 "
         "81 03 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0",
         {{2, 1, 4, 0, 0, 2, 1, 2, 5, 0, 0, 0, 0, 0, 0}}},
        {"every collection type counts as a link node",
         "09 01 A1 01 A1 02 A1 00 C0 A1 80 C0 C0 C0",
         {{1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        // Report 1 has 2 input bytes, report 2 has 7: the longest decides; feature only in 2.
        {"several report IDs",
         "06 00 FF 09 01 A1 01 85 01 09 02 75 08 95 02 81 02 85 02 09 03 95 07 "
         "81 02 09 04 95 01 B1 02 C0",
         {{1, 0xFF00, 8, 0, 2, 1, 0, 2, 2, 0, 0, 0, 0, 1, 1}}},
        {"two top-level collections keep their own counts",
         "05 01 09 06 A1 01 85 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 C0 "
         "05 0C 09 01 A1 01 85 02 19 00 2A 3C 02 15 00 26 3C 02 75 10 95 01 81 00 C0",
         {{6, 1, 2, 0, 0, 1, 1, 0, 8, 0, 0, 0, 0, 0, 0}, {1, 0x0C, 3, 0, 0, 1, 1, 0, 573, 0, 0, 0, 0, 0, 0}}},
        {"items outside every collection belong to none",
         "75 08 95 04 09 01 81 02 " + kBootKeyboard + " 09 01 B1 02",
         {{6, 1, 9, 2, 0, 1, 2, 0, 173, 1, 0, 5, 0, 0, 0}}},
        {"a four-byte usage carries its own page",
         "0B 06 00 01 00 A1 01 C0",
         {{6, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"the first Usage names the collection, a later one does not",
         "05 0C 09 01 09 02 A1 01 C0",
         {{1, 0x0C, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"no usage at all", "A1 01 C0", {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"empty descriptor", "", {}},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed name tells which
    // row failed.
    for (const WholeCase& c : cases) EXPECT_EQ(Records(c.descriptor), c.records) << c.name;
}

// One input item (or a few) inside a vendor collection, against the rules of the notes.
struct ItemCase {
    // Printed when a count is wrong, so it states the rule that the row stands for.
    const char* rule;
    std::string items;
    // InputReportByteLength, NumberInputButtonCaps, NumberInputValueCaps, NumberInputDataIndices
    int inputLength, buttons, values, indices;
};

// Wraps the items in one application collection on page FF00 and compares four numbers of its
// record. The Collection item uses up the Usage 01 in front of it, so that usage does not leak
// into the items under test.
void ExpectInputCounts(const ItemCase& c) {
    const std::vector<Caps> records = Records("06 00 FF 09 01 A1 01 " + c.items + " C0");
    // The assertion has to end the function here, because records[0] below needs an element. It is
    // allowed since this function returns void.
    ASSERT_EQ(records.size(), 1u) << c.rule;
    const Caps& r = records[0];
    // Comparing arrays shows the four numbers together on a failure, which tells a wrong button
    // count from a wrong value count at once.
    EXPECT_EQ((std::array{r.input, r.inButtons, r.inValues, r.inIndices}),
              (std::array{c.inputLength, c.buttons, c.values, c.indices}))
        << c.rule;
}

// One-bit variable fields and arrays count as button capabilities; variable fields of another
// size, 0 included, count as value capabilities. Bits are rounded up to whole bytes before the ID
// byte is added, so 3 bits of padding give a length of 2.
TEST(ReportDescriptor, CountsCapabilitiesAndIndicesByTheRules) {
    // In the array row, usages 20 and 21 and the range 30 to 34 are three capabilities with 1 + 1
    // + 5 = 7 indices, whatever the number of fields. In the Pop row, three 1-bit fields and one
    // restored 8-bit field make 11 bits, hence 2 bytes and a length of 3, with one button and one
    // value capability.
    const ItemCase cases[] = {
        {"padding: no usage, bits only", "75 03 95 01 81 03", 2, 0, 0, 0},
        {"padding even as data", "75 08 95 02 81 02", 3, 0, 0, 0},
        {"constant variable with a usage: a capability", "09 05 75 01 95 01 81 03", 2, 1, 0, 1},
        {"constant whose only usage is 0: none", "09 00 75 04 95 01 81 03", 2, 0, 0, 0},
        {"constant array: none", "09 40 75 08 95 01 81 01", 2, 0, 0, 0},
        {"data with an explicit Usage(0): a capability", "09 00 75 08 95 01 81 02", 2, 0, 1, 1},
        {"variable, fewer fields than usages", "09 10 09 11 09 12 75 08 95 02 81 02", 3, 0, 2, 2},
        {"variable, the last usage covers the rest", "09 10 09 11 75 08 95 05 81 02", 6, 0, 2, 2},
        {"variable range: max-min+1 indices", "19 01 29 04 75 01 95 08 81 02", 2, 1, 0, 4},
        {"array: one capability per entry", "09 20 09 21 19 30 29 34 75 08 95 02 81 00", 3, 3, 0, 7},
        {"Report Size 0: a value capability", "09 50 75 00 95 04 81 02", 1, 0, 1, 1},
        {"Report Count 0: no capability", "09 50 75 08 95 00 81 02", 1, 0, 0, 0},
        {"Usage Maximum may come first", "29 04 19 01 75 01 95 04 81 02", 2, 1, 0, 4},
        {"usages end at the main item", "09 01 75 08 95 01 81 02 81 02", 3, 0, 1, 1},
        {"Pop restores size and count", "75 08 95 01 A4 75 01 95 03 09 01 81 02 B4 09 02 81 02", 3, 1, 1, 2},
        {"a Delimiter set counts its first usage", "A9 01 09 01 09 02 A9 00 75 08 95 02 81 02", 3, 0, 1, 1},
    };
    for (const ItemCase& c : cases) ExpectInputCounts(c);
}

// What Linux's parser skips, tolerates or cuts short: accepted, every count still bounded.
TEST(ReportDescriptor, SkipsAndClampsWhereLinuxDoes) {
    // The range 0 to FFFF names 65536 usages, far more than the 12288 that are kept, so one such
    // item gives 12288 indices. Six are needed to reach the 16-bit ceiling: five give 61440, six
    // would give 73728 and stop at 65535.
    const std::string fullRange = "19 00 2A FF FF 75 08 95 01 81 00 ";
    // Two single usages before a full range leave it 12286 places, so the sum is again 12288. The
    // last row ends one higher: the first set gives 1 usage, the range takes the 12287 places
    // left, and the Usage 7 is added on top. A lone Usage Maximum of 3 covers 0 to 3, which is 4
    // indices.
    const ItemCase cases[] = {
        {"a reserved item is skipped with its data", "0D 09 09 01 75 08 95 01 81 02", 2, 0, 1, 1},
        {"an unknown main item ends the usages before it", "09 01 D0 75 08 95 01 81 02", 2, 0, 0, 0},
        {"a lone Usage Minimum names no usage", "19 01 09 05 75 08 95 01 81 02", 2, 0, 1, 1},
        {"a lone Usage Maximum ranges from 0", "29 03 75 01 95 04 81 02", 2, 1, 0, 4},
        {"a second Usage Minimum replaces the first", "19 01 19 03 29 04 75 01 95 02 81 02", 2, 1, 0, 2},
        {"a reversed range takes every usage the kernel keeps", "19 05 29 01 75 08 95 01 81 00", 2, 1, 0, 12288},
        {"so does a range across usage pages", "1B 01 00 07 00 2B 05 00 08 00 75 08 95 01 81 00", 2, 1, 0, 12288},
        {"a range past the kernel's 12288 usages ends there", fullRange, 2, 1, 0, 12288},
        {"the usages before a range count towards its end", "09 01 09 02 19 00 2A FF FF 75 08 95 01 81 00", 2, 3, 0,
         12288},
        {"more than 65535 indices stop at 65535", fullRange + fullRange + fullRange + fullRange + fullRange + fullRange,
         7, 6, 0, 65535},
        {"any Delimiter value but 0 opens a set", "A9 02 09 01 09 02 A9 00 75 08 95 02 81 02", 3, 0, 1, 1},
        {"a main item ends an open Delimiter set", "A9 01 09 01 75 08 95 01 81 02 09 02 81 02", 3, 0, 2, 2},
        // The kernel drops every usage from its second set on: the Usage 7 is not past its table.
        {"usages after the second Delimiter set do not fill the kernel's table",
         "A9 01 09 01 A9 00 A9 01 19 00 2A FF FF A9 00 09 07 75 08 95 01 81 00", 2, 3, 0, 12289},
    };
    for (const ItemCase& c : cases) ExpectInputCounts(c);
}

// The variants must give exactly the record of the plain configurable keyboard, because a keyboard
// that Linux accepts has to be recognised however its descriptor is spelled.
TEST(ReportDescriptor, ConfiguresTheKeyboardThroughWhatLinuxTolerates) {
    using descriptors::kBootKeyboardItems;
    // Stops inside the still open collection with the keyboard page in force, so a row can put its
    // own items between the keyboard part and the feature item.
    const std::string front = "05 01 09 06 A1 01 " + kBootKeyboardItems;
    // Starts without a Usage Page, which the row in front of it must supply, and brings the End
    // Collection that front lacks.
    const std::string feature = "09 01 15 00 26 FF 00 75 08 95 40 B1 02 C0";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> descriptor;
    };
    // The low two bits of an item's first byte give its data size, and the value 3 means four
    // bytes: 0C carries none, 0D one, 0F four and E2 two. A parser that skipped one byte too few
    // would take data for the next item. The four-byte page reads 0001FF00, of which the low half
    // FF00 counts.
    const Case cases[] = {
        {"reserved items in front", Hex("0C 0D 55 0F 01 02 03 04 " + kConfigurableKeyboard)},
        {"unknown main items in front", Hex("D0 00 E2 01 02 " + kConfigurableKeyboard)},
        {"a four-byte Usage Page, bits above the low half", Hex(front + "07 00 FF 01 00 " + feature)},
        {"a lone Usage Minimum before the feature item", Hex(front + "06 00 FF 19 01 " + feature)},
        {"the tolerated keyboard of the real-kernel test", Hex(descriptors::kToleratedKeyboard)},
        {"the largest keyboard of the real-kernel test", descriptors::LargestKeyboard()},
    };
    for (const Case& c : cases) EXPECT_EQ(Records(c.descriptor), std::vector<Caps>{kKeyboardRecord}) << c.what;
    // Pins the padded descriptor to the exact limit, so the row above tests the largest accepted
    // size; one byte more is refused in the malformed cases.
    EXPECT_EQ(descriptors::LargestKeyboard().size(), kMaxReportDescriptorSize);
}

// Input, output and feature items share the size and count in force but fill separate reports.
// With the ID byte, 3 input bytes give 4, 10 output bits round up to 2 bytes and give 3, and two
// 16-bit feature fields give 5. The one-bit output item is a button capability, the other two
// items give value capabilities.
TEST(ReportDescriptor, KeepsInputOutputAndFeatureApart) {
    const std::vector<Caps> records = Records(
        "06 00 FF 09 01 A1 01 09 01 75 08 95 03 81 02 09 02 75 01 95 0A 91 02 "
        "85 07 09 03 09 04 75 10 95 02 B1 02 C0");
    // Input 3 bytes, output 10 bits, feature 4 bytes in report 7; the first two are in report 0.
    EXPECT_EQ(records, (std::vector<Caps>{{1, 0xFF00, 4, 3, 5, 1, 0, 1, 1, 1, 0, 1, 0, 2, 2}}));
}

// The error is compared as a whole text, so a change of wording in the parser has to be made here
// too.
struct MalformedCase {
    const char* what;
    std::vector<std::uint8_t> descriptor;
    const char* error;
};

// The byte named is the first byte of the offending item. For something left open it is the end of
// the descriptor, as in byte 5 of a five-byte one, and for an overlong descriptor the first byte
// past the limit.
TEST(ReportDescriptor, RefusesMalformedDescriptorsNamingTheByte) {
    // The report length is checked at End Collection, so that row names byte 9 and not the Input
    // item at byte 7: 255 bits times 12288 fields are 391680 bytes, above 16384. A range may be
    // cut at 12288 usages, but one more usage after it is refused, since no place is left for it.
    const MalformedCase cases[] = {
        {"truncated item", Hex("05"), "byte 0: the item needs 1 data byte, only 0 left"},
        {"truncated four-byte item", Hex("A1 01 C0 27 FF FF"), "byte 3: the item needs 4 data bytes, only 2 left"},
        {"long item", Hex("FE 02 10 AA BB"), "byte 0: long items are not supported"},
        {"any item of tag 15 is a long item", Hex("A1 01 F8 C0"), "byte 2: long items are not supported"},
        {"unknown global item", Hex("C4"), "byte 0: unknown global item tag 12"},
        {"absurd Report Size", Hex("76 01 01"), "byte 0: Report Size 257 is above 256"},
        {"absurd Report Count", Hex("96 01 30"), "byte 0: Report Count 12289 is above 12288"},
        {"Report ID 0", Hex("85 00"), "byte 0: Report ID 0 is outside 1 to 255"},
        {"Report ID 256", Hex("86 00 01"), "byte 0: Report ID 256 is outside 1 to 255"},
        {"End Collection first", Hex("C0"), "byte 0: End Collection without an open collection"},
        {"one End Collection too many", Hex("A1 01 C0 C0"), "byte 3: End Collection without an open collection"},
        {"collection never closed", Hex("A1 01 A1 00 C0"), "byte 5: the collection opened at byte 0 is not closed"},
        {"Push too deep", Hex("A4 A4 A4 A4 A4"), "byte 4: Push nested deeper than 4"},
        {"Pop without Push", Hex("A4 B4 B4"), "byte 2: Pop without a Push"},
        {"nested Delimiter", Hex("A9 01 A9 01"), "byte 2: Delimiter sets cannot nest"},
        {"nested Delimiter opened by value 2", Hex("A9 02 A9 01"), "byte 2: Delimiter sets cannot nest"},
        {"a usage past the kernel's 12288", Hex("A1 01 19 00 2A FF FF 09 01 C0"),
         "byte 7: more than 12288 usages before one main item"},
        {"a range with no usage left", Hex("A1 01 19 00 2A FF FF 19 01 29 05 C0"),
         "byte 9: no usage index is left for the Usage Maximum"},
        {"Delimiter close alone", Hex("A9 00"), "byte 0: Delimiter close without an open set"},
        {"Delimiter open at the end", Hex("A9 01 09 01"), "byte 4: the Delimiter set opened at byte 0 is not closed"},
        {"absurd report length", Hex("A1 01 75 FF 96 00 30 81 03 C0"),
         "byte 9: report 0 of the collection opened at byte 0 is longer than 16384 bytes"},
        {"descriptor longer than any device's", std::vector<std::uint8_t>(4097, 0x00),
         "byte 4096: the descriptor is longer than 4096 bytes"},
    };
    for (const MalformedCase& c : cases) {
        const DescriptorCaps result = ComputeCollectionCaps(c.descriptor);
        EXPECT_EQ(result.error, c.error) << c.what;
        // A refusal must not leave partial results: the truncated four-byte item follows a
        // complete collection, and even that one is not reported.
        EXPECT_TRUE(result.collections.empty()) << c.what;
    }
}

// Cut anywhere, the keyboard's descriptor gives no record: before its Collection item (bytes
// 4 and 5) only whole Usage Page and Usage items may remain, after it the collection is open.
TEST(ReportDescriptor, RefusesEveryTruncationOfAValidDescriptor) {
    const std::vector<std::uint8_t> whole = Hex(kConfigurableKeyboard);
    // Starts at 1 because an empty descriptor is accepted, and stops before the full length, which
    // is valid.
    for (std::size_t length = 1; length < whole.size(); ++length) {
        const DescriptorCaps result = ComputeCollectionCaps(std::span<const std::uint8_t>(whole.data(), length));
        // Lengths 2 and 4 end exactly after the Usage Page and the Usage item. Lengths 1, 3 and 5
        // cut an item in half, and from 6 on the collection is still open.
        EXPECT_EQ(result.Accepted(), length == 2 || length == 4) << length << " bytes: " << result.error;
        EXPECT_TRUE(result.collections.empty()) << length << " bytes";
    }
}

}  // namespace
}  // namespace tessarin
