// Feeds arbitrary bytes to the report descriptor parser: no input may read outside the buffer,
// overflow or hang; a refusal names a byte inside the input, and an accepted descriptor's records
// must agree with a second, independent walk of its items (lengths, link nodes, usages, counts).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/linux/report_descriptor.h"

namespace {

using tessarin::api::HIDP_CAPS;

// What one top-level collection must show, from nothing but the item framing, the report
// globals and the collections; the usage rules are the parser's alone and only bound here.
struct Expected {
    std::uint16_t usage = 0;
    std::uint16_t usagePage = 0;
    std::uint32_t links = 0;
    std::array<std::array<std::uint64_t, 256>, 3> bits{};
    std::array<std::array<bool, 256>, 3> present{};
    // Usage, Usage Minimum and Usage Maximum items before the data items of each kind that
    // have fields: each capability needs at least one of them.
    std::array<std::uint64_t, 3> usageItems{};
    std::array<std::uint64_t, 3> itemsWithUsages{};
};

[[noreturn]] void Broken(const char* what, std::size_t collection) {
    std::fprintf(stderr, "record %zu of an accepted descriptor: %s\n", collection, what);
    std::abort();
}

std::vector<Expected> Walk(const std::uint8_t* data, std::size_t size) {
    struct Globals {
        std::uint32_t page = 0, reportSize = 0, reportCount = 0, reportId = 0;
    } g;
    std::vector<Globals> stack;
    std::vector<Expected> out;
    Expected current;
    std::size_t depth = 0;
    std::uint64_t usageItems = 0;
    bool haveUsage = false;
    std::uint32_t firstUsage = 0;
    bool firstExtended = false;
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t prefix = data[at];
        const std::size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const unsigned type = (prefix >> 2) & 3, tag = prefix >> 4;
        if (tag == 15 || at + length >= size) Broken("an item the parser should have refused", 0);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < length; ++k) value |= static_cast<std::uint32_t>(data[at + 1 + k]) << (8 * k);
        at += 1 + length;

        if (type == 1) {
            if (tag == 0) g.page = value & 0xFFFF;
            if (tag == 7) g.reportSize = value;
            if (tag == 8) g.reportId = value;
            if (tag == 9) g.reportCount = value;
            if (tag == 10) stack.push_back(g);
            if (tag == 11) {
                if (stack.empty()) Broken("a Pop the parser should have refused", 0);
                g = stack.back();
                stack.pop_back();
            }
        } else if (type == 2) {
            if (tag == 0 && !haveUsage) {
                haveUsage = true;
                firstUsage = value;
                firstExtended = length == 4;
            }
            if (tag <= 2) ++usageItems;
        } else if (type == 0) {
            const int kind = tag == 8 ? 0 : tag == 9 ? 1 : tag == 11 ? 2 : -1;
            if (kind >= 0 && depth > 0 && g.reportId < 256) {
                current.bits[kind][g.reportId] += std::uint64_t{g.reportSize} * g.reportCount;
                current.present[kind][g.reportId] = true;
                if (g.reportCount > 0 && usageItems > 0) {
                    current.usageItems[kind] += usageItems;
                    ++current.itemsWithUsages[kind];
                }
            } else if (tag == 10) {
                if (depth++ == 0) {
                    current = Expected{};
                    current.usagePage = static_cast<std::uint16_t>(g.page);
                    if (haveUsage) {
                        current.usage = static_cast<std::uint16_t>(firstUsage & 0xFFFF);
                        if (firstExtended) current.usagePage = static_cast<std::uint16_t>(firstUsage >> 16);
                    }
                }
                ++current.links;
            } else if (tag == 12) {
                if (depth == 0) Broken("an End Collection the parser should have refused", 0);
                if (--depth == 0) out.push_back(current);
            }
            usageItems = 0;
            haveUsage = false;
        }
    }
    return out;
}

void Check(const HIDP_CAPS& c, const Expected& e, std::size_t n) {
    if (c.Usage != e.usage || c.UsagePage != e.usagePage) Broken("Usage or UsagePage", n);
    if (c.NumberLinkCollectionNodes != e.links) Broken("NumberLinkCollectionNodes", n);
    const std::uint16_t lengths[] = {c.InputReportByteLength, c.OutputReportByteLength, c.FeatureReportByteLength};
    const std::uint16_t counts[][3] = {
        {c.NumberInputButtonCaps, c.NumberInputValueCaps, c.NumberInputDataIndices},
        {c.NumberOutputButtonCaps, c.NumberOutputValueCaps, c.NumberOutputDataIndices},
        {c.NumberFeatureButtonCaps, c.NumberFeatureValueCaps, c.NumberFeatureDataIndices}};
    for (int kind = 0; kind < 3; ++kind) {
        // The longest report of the kind: its items' bits and the report ID byte, in bytes.
        std::uint64_t length = 0;
        for (std::size_t id = 0; id < 256; ++id)
            if (e.present[kind][id]) length = std::max<std::uint64_t>(length, (e.bits[kind][id] + 8 + 7) / 8);
        if (lengths[kind] != length) Broken("a report byte length", n);

        const std::uint64_t caps = std::uint64_t{counts[kind][0]} + counts[kind][1];
        const std::uint64_t indices = counts[kind][2];
        if (caps > e.usageItems[kind]) Broken("more capabilities than usage items", n);
        // Every capability takes at least one index, and an item at most the kernel's 12288
        // usages (plus one for each capability past them); the word stops at 65535.
        if ((caps == 0) != (indices == 0)) Broken("indices without capabilities", n);
        if (indices < caps && indices != 0xFFFF) Broken("fewer indices than capabilities", n);
        if (indices > 12288 * e.itemsWithUsages[kind] + e.usageItems[kind])
            Broken("more indices than the items can hold", n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tessarin::DescriptorCaps result = tessarin::ComputeCollectionCaps(std::span<const std::uint8_t>(data, size));
    if (!result.Accepted()) {
        // "byte N: ...", N at most the length (the end, for what is missing there).
        const std::string& error = result.error;
        if (!result.collections.empty() || error.rfind("byte ", 0) != 0) std::abort();
        const std::size_t colon = error.find(':');
        if (colon == std::string::npos || colon == 5 || std::strtoull(error.c_str() + 5, nullptr, 10) > size)
            std::abort();
        return 0;
    }
    if (size > tessarin::kMaxReportDescriptorSize) std::abort();
    const std::vector<Expected> expected = Walk(data, size);
    if (expected.size() != result.collections.size()) Broken("the number of records", 0);
    for (std::size_t n = 0; n < expected.size(); ++n) Check(result.collections[n], expected[n], n);
    return 0;
}
