// Walks a HID report descriptor item by item and sums, per top-level collection, what Windows'
// HidP_GetCaps reports. The bytes come from whatever device a user plugs in: every read is
// bounded and every count range-checked. Only what Linux's own parser refuses ends the walk (a
// device it refuses gets no hidraw node); what it skips is skipped and what it clamps clamped.
#include "device/linux/report_descriptor.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tessarin {
namespace {

// The kernel refuses larger fields and counts, so no device that reaches hidraw has them.
constexpr std::uint32_t kMaxReportSize = 256;
constexpr std::uint32_t kMaxReportCount = 12288;
// The kernel keeps at most this many usages for one main item; a range beyond is cut short.
constexpr std::uint32_t kMaxUsages = 12288;
constexpr std::size_t kMaxPushDepth = 4;
// The kernel's largest report buffer, report ID byte included.
constexpr std::uint64_t kMaxReportBytes = 16384;
// Every count of the record is a 16-bit word.
constexpr std::uint64_t kMaxCount = 0xFFFF;
// The kernel reads every item with tag 15 as a long item, whatever its type and size bits.
constexpr std::uint8_t kLongItemTag = 0xF;

enum ItemType : std::uint8_t { kMainItem = 0, kGlobalItem = 1, kLocalItem = 2 };
enum MainTag : std::uint8_t { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC };
enum GlobalTag : std::uint8_t {
    kUsagePage = 0x0,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB
};
enum LocalTag : std::uint8_t { kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2, kDelimiter = 0xA };
enum ReportKind : std::size_t { kInputKind = 0, kOutputKind = 1, kFeatureKind = 2 };

struct GlobalState {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;  // 0: the descriptor uses no report IDs (so far)
};

// A usage as written: four data bytes carry their own usage page in the high half.
struct Usage {
    std::uint32_t value = 0;
    bool extended = false;
};

struct UsageEntry {
    Usage first;
    Usage last;  // == first unless a range
    bool range = false;
};

// The kernel's own bookkeeping of the usages before a main item, kept only to refuse what it
// refuses: its Usage Minimum stays until the next one, each Usage Maximum adds the usages from
// it (from 0 when there is none), and only usages before the second Delimiter set count.
struct KernelUsages {
    std::uint32_t count = 0;
    std::uint32_t minimum = 0;
    std::uint32_t delimiterSets = 0;
};

struct LocalState {
    std::vector<UsageEntry> entries;
    std::optional<Usage> firstUsage;
    // A Minimum and a Maximum pair in either order, and the later of two alike replaces the
    // earlier; at the main item a Minimum left alone names no usage (see DataItem for a Maximum).
    std::optional<Usage> pendingMinimum;
    std::optional<Usage> pendingMaximum;
    bool inDelimiter = false;
    bool delimiterHasEntry = false;
    std::size_t delimiterOpenedAt = 0;
    KernelUsages kernel;
};

struct KindTotals {
    std::array<std::uint64_t, 256> bits{};  // by report ID
    std::array<bool, 256> present{};
    std::uint64_t buttonCaps = 0;
    std::uint64_t valueCaps = 0;
    std::uint64_t dataIndices = 0;
};

struct CollectionTotals {
    std::uint16_t usage = 0;
    std::uint16_t usagePage = 0;
    std::uint64_t linkNodes = 0;
    std::array<KindTotals, 3> kinds;
};

class DescriptorWalk {
public:
    explicit DescriptorWalk(std::span<const std::uint8_t> descriptor) : d_(descriptor) {}

    DescriptorCaps Run() {
        if (d_.size() > kMaxReportDescriptorSize) {
            Fail(kMaxReportDescriptorSize,
                 "the descriptor is longer than " + std::to_string(kMaxReportDescriptorSize) + " bytes");
            return Finish();
        }
        while (at_ < d_.size() && out_.error.empty()) Item();
        if (out_.error.empty()) {
            if (depth_ > 0)
                Fail(d_.size(), "the collection opened at byte " + std::to_string(openedAt_) + " is not closed");
            else if (locals_.inDelimiter)
                Fail(d_.size(), "the Delimiter set opened at byte " + std::to_string(locals_.delimiterOpenedAt) +
                                    " is not closed");
        }
        return Finish();
    }

private:
    DescriptorCaps Finish() {
        if (!out_.error.empty()) out_.collections.clear();
        return std::move(out_);
    }

    void Fail(std::size_t offset, const std::string& why) {
        if (out_.error.empty()) out_.error = "byte " + std::to_string(offset) + ": " + why;
    }

    void Item() {
        const std::uint8_t prefix = d_[at_];
        const auto tag = static_cast<std::uint8_t>(prefix >> 4);
        if (tag == kLongItemTag) return Fail(at_, "long items are not supported");
        const std::size_t size = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        const auto type = static_cast<std::uint8_t>((prefix >> 2) & 0x3);
        const std::size_t left = d_.size() - at_ - 1;
        if (size > left)
            return Fail(at_, "the item needs " + std::to_string(size) + (size == 1 ? " data byte" : " data bytes") +
                                 ", only " + std::to_string(left) + " left");
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < size; ++k) value |= static_cast<std::uint32_t>(d_[at_ + 1 + k]) << (8 * k);

        switch (type) {
        case kMainItem:
            MainItem(tag, value);
            break;
        case kGlobalItem:
            GlobalItem(tag, value);
            break;
        case kLocalItem:
            LocalItem(tag, value, size == 4);
            break;
        default:
            break;  // the reserved type: the kernel skips it with its data
        }
        at_ += 1 + size;
    }

    void MainItem(std::uint8_t tag, std::uint32_t value) {
        switch (tag) {
        case kInput:
            DataItem(kInputKind, value);
            break;
        case kOutput:
            DataItem(kOutputKind, value);
            break;
        case kFeature:
            DataItem(kFeatureKind, value);
            break;
        case kCollection:
            Collection();
            break;
        case kEndCollection:
            EndCollection();
            break;
        default:
            break;  // the kernel skips unknown main items, and they too end the usages
        }
        locals_ = LocalState{};
    }

    // A short usage takes the usage page in effect at its main item.
    std::uint32_t Resolve(Usage u) const {
        return u.extended ? u.value : (global_.usagePage << 16) | (u.value & 0xFFFF);
    }

    void DataItem(ReportKind kind, std::uint32_t flags) {
        if (depth_ == 0) return;  // outside every collection: part of no interface
        KindTotals& t = current_.kinds[kind];
        t.present[global_.reportId] = true;
        t.bits[global_.reportId] += static_cast<std::uint64_t>(global_.reportSize) * global_.reportCount;
        // The kernel ranges a Usage Maximum without its Minimum from 0, in the Maximum's form.
        if (locals_.pendingMaximum && !locals_.pendingMinimum)
            AddEntry({{0, locals_.pendingMaximum->extended}, *locals_.pendingMaximum, true});
        if (global_.reportCount == 0 || locals_.entries.empty()) return;  // padding

        const bool constant = (flags & 0x1) != 0;
        const bool variable = (flags & 0x2) != 0;
        const std::vector<UsageEntry>& entries = locals_.entries;
        if (constant && !variable) return;
        if (constant && entries.size() == 1 && !entries[0].range && (Resolve(entries[0].first) & 0xFFFF) == 0) return;

        const std::size_t kept = variable ? std::min<std::size_t>(entries.size(), global_.reportCount) : entries.size();
        const bool button = global_.reportSize == 1 || !variable;
        std::uint32_t usagesLeft = kMaxUsages;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const std::uint32_t indices = RangeIndices(entries[k], usagesLeft);
            usagesLeft -= std::min(indices, usagesLeft);
            if (k >= kept) continue;
            ++(button ? t.buttonCaps : t.valueCaps);
            t.dataIndices += indices;
        }
    }

    // A range takes max - min + 1 indices, as many as the kernel keeps; a reversed range, or
    // one whose ends lie on different usage pages, takes every usage the kernel has left.
    // Every capability takes at least one index.
    std::uint32_t RangeIndices(const UsageEntry& e, std::uint32_t usagesLeft) const {
        if (!e.range) return 1;
        const std::uint32_t lo = Resolve(e.first);
        const std::uint32_t hi = Resolve(e.last);
        std::uint64_t indices = usagesLeft;
        if ((lo >> 16) == (hi >> 16) && hi >= lo)
            indices = std::min<std::uint64_t>(std::uint64_t{hi} - lo + 1, usagesLeft);
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(indices, 1));
    }

    void Collection() {
        if (depth_ == 0) {
            current_ = CollectionTotals{};
            openedAt_ = at_;
            current_.usagePage = static_cast<std::uint16_t>(global_.usagePage);
            if (const auto& u = locals_.firstUsage) {
                current_.usage = static_cast<std::uint16_t>(u->value & 0xFFFF);
                if (u->extended) current_.usagePage = static_cast<std::uint16_t>(u->value >> 16);
            }
        }
        if (++current_.linkNodes > kMaxCount)
            return Fail(at_, "the collection holds more than " + std::to_string(kMaxCount) + " collections");
        ++depth_;  // bounded by the descriptor's length
    }

    void EndCollection() {
        if (depth_ == 0) return Fail(at_, "End Collection without an open collection");
        if (--depth_ > 0) return;
        api::HIDP_CAPS c{};
        c.Usage = current_.usage;
        c.UsagePage = current_.usagePage;
        c.NumberLinkCollectionNodes = static_cast<api::USHORT>(current_.linkNodes);
        api::USHORT* lengths[] = {&c.InputReportByteLength, &c.OutputReportByteLength, &c.FeatureReportByteLength};
        api::USHORT* counts[][3] = {
            {&c.NumberInputButtonCaps, &c.NumberInputValueCaps, &c.NumberInputDataIndices},
            {&c.NumberOutputButtonCaps, &c.NumberOutputValueCaps, &c.NumberOutputDataIndices},
            {&c.NumberFeatureButtonCaps, &c.NumberFeatureValueCaps, &c.NumberFeatureDataIndices}};
        for (std::size_t kind = 0; kind < 3; ++kind) {
            const KindTotals& t = current_.kinds[kind];
            std::uint64_t length = 0;
            for (std::size_t id = 0; id < t.present.size(); ++id) {
                if (!t.present[id]) continue;
                // The report-ID byte counts always, also for report 0.
                const std::uint64_t bytes = (t.bits[id] + 8 + 7) / 8;
                if (bytes > kMaxReportBytes)
                    return Fail(at_, "report " + std::to_string(id) + " of the collection opened at byte " +
                                         std::to_string(openedAt_) + " is longer than " +
                                         std::to_string(kMaxReportBytes) + " bytes");
                length = std::max(length, bytes);
            }
            *lengths[kind] = static_cast<api::USHORT>(length);
            // The caps are fewer than the descriptor's bytes; the kernel sets no bound on the
            // indices of a whole collection, so they stop at the largest count the word holds.
            *counts[kind][0] = static_cast<api::USHORT>(t.buttonCaps);
            *counts[kind][1] = static_cast<api::USHORT>(t.valueCaps);
            *counts[kind][2] = static_cast<api::USHORT>(std::min(t.dataIndices, kMaxCount));
        }
        out_.collections.push_back(c);
    }

    void GlobalItem(std::uint8_t tag, std::uint32_t value) {
        switch (tag) {
        case kUsagePage:
            global_.usagePage = value & 0xFFFF;  // the kernel, too, uses only the low half
            break;
        case kReportSize:
            if (value > kMaxReportSize)
                return Fail(at_,
                            "Report Size " + std::to_string(value) + " is above " + std::to_string(kMaxReportSize));
            global_.reportSize = value;
            break;
        case kReportId:
            if (value == 0 || value > 255)
                return Fail(at_, "Report ID " + std::to_string(value) + " is outside 1 to 255");
            global_.reportId = value;
            break;
        case kReportCount:
            if (value > kMaxReportCount)
                return Fail(at_,
                            "Report Count " + std::to_string(value) + " is above " + std::to_string(kMaxReportCount));
            global_.reportCount = value;
            break;
        case kPush:
            if (stack_.size() >= kMaxPushDepth)
                return Fail(at_, "Push nested deeper than " + std::to_string(kMaxPushDepth));
            stack_.push_back(global_);
            break;
        case kPop:
            if (stack_.empty()) return Fail(at_, "Pop without a Push");
            global_ = stack_.back();
            stack_.pop_back();
            break;
        default:
            // Logical and physical extents, units and exponents do not enter the record.
            if (tag > kPop) return Fail(at_, "unknown global item tag " + std::to_string(tag));
            break;
        }
    }

    void LocalItem(std::uint8_t tag, std::uint32_t value, bool extended) {
        const Usage u{value, extended};
        switch (tag) {
        case kUsage:
            if (!KernelAddsUsages(1)) return;
            if (!locals_.firstUsage) locals_.firstUsage = u;
            AddEntry({u, u, false});
            break;
        case kUsageMinimum:
            if (locals_.kernel.delimiterSets <= 1) locals_.kernel.minimum = value;
            locals_.pendingMinimum = u;
            CompleteRange();
            break;
        case kUsageMaximum:
            if (!KernelAddsRange(value)) return;
            locals_.pendingMaximum = u;
            CompleteRange();
            break;
        case kDelimiter:
            // Any value but 0 opens a set.
            if (value != 0) {
                if (locals_.inDelimiter) return Fail(at_, "Delimiter sets cannot nest");
                locals_.inDelimiter = true;
                locals_.delimiterHasEntry = false;
                locals_.delimiterOpenedAt = at_;
                ++locals_.kernel.delimiterSets;
            } else {
                if (!locals_.inDelimiter) return Fail(at_, "Delimiter close without an open set");
                locals_.inDelimiter = false;
            }
            break;
        default:
            break;  // designators and strings do not enter the record
        }
    }

    // The kernel refuses a usage beyond its table, and ignores those from the second set on.
    bool KernelAddsUsages(std::uint64_t n) {
        KernelUsages& k = locals_.kernel;
        if (k.delimiterSets > 1 || n == 0) return true;
        if (k.count + n > kMaxUsages) {
            Fail(at_, "more than " + std::to_string(kMaxUsages) + " usages before one main item");
            return false;
        }
        k.count += static_cast<std::uint32_t>(n);
        return true;
    }

    // The kernel's Usage Maximum, in its own 32-bit arithmetic: a range that would pass its
    // table ends where the table does, and one whose cut end comes out as 0 is refused.
    bool KernelAddsRange(std::uint32_t maximum) {
        KernelUsages& k = locals_.kernel;
        if (k.delimiterSets > 1) return true;
        std::uint32_t last = maximum;
        if (static_cast<std::uint32_t>(maximum - k.minimum + k.count) >= kMaxUsages) {
            last = kMaxUsages - k.count + k.minimum - 1;
            if (last == 0) {
                Fail(at_, "no usage index is left for the Usage Maximum");
                return false;
            }
        }
        return last < k.minimum || KernelAddsUsages(std::uint64_t{last} - k.minimum + 1);
    }

    void CompleteRange() {
        if (!locals_.pendingMinimum || !locals_.pendingMaximum) return;
        AddEntry({*locals_.pendingMinimum, *locals_.pendingMaximum, true});
        locals_.pendingMinimum.reset();
        locals_.pendingMaximum.reset();
    }

    // Within a Delimiter set the usages are aliases of one another: only the first counts.
    void AddEntry(const UsageEntry& entry) {
        if (locals_.inDelimiter) {
            if (locals_.delimiterHasEntry) return;
            locals_.delimiterHasEntry = true;
        }
        locals_.entries.push_back(entry);
    }

    std::span<const std::uint8_t> d_;
    std::size_t at_ = 0;  // offset of the item being read
    GlobalState global_;
    std::vector<GlobalState> stack_;
    LocalState locals_;
    std::size_t depth_ = 0;
    std::size_t openedAt_ = 0;
    CollectionTotals current_;
    DescriptorCaps out_;
};

}  // namespace

DescriptorCaps ComputeCollectionCaps(std::span<const std::uint8_t> descriptor) {
    return DescriptorWalk(descriptor).Run();
}

}  // namespace tessarin
