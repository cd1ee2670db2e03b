// What the simulated bus hands out and takes back (interface handles, device information sets,
// preparsed data), and how it judges a value that a caller passes in: one that it handed out
// and has not taken back, one it never handed out, and one already released. Each record is
// kept after its release, so that a late use or a second release is recognised rather than
// mistaken for a fresh resource at a reused value.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/api_declarations.h"

namespace tessarin::sim::detail {

// How one kind of resource is named and what its misuse is called.
struct ResourceKind {
    const char* noun;           // "handle"
    bool namedByOrdinal;        // "set #2" where the value is known, else always by value
    const char* nullText;       // for the null value, or none to show it as a number
    const char* invalidText;    // for INVALID_HANDLE_VALUE, or none
    const char* neverGiven;     // "was never opened"
    const char* usedLate;       // "used after its close"
    const char* releasedTwice;  // "closed twice"
    // Null and INVALID_HANDLE_VALUE are what a failed call leaves; whether passing them on is
    // no violation, in a use and in a release.
    bool noValueUseAllowed;
    bool noValueReleaseAllowed;
    // Values 1st, 1st + step, ...; a first value of 0 gives each record's own address, so that
    // no two live resources of any kind can compare equal.
    std::uintptr_t firstValue = 0;
    std::uintptr_t step = 0;
};

inline bool IsNoValue(const void* value) { return value == nullptr || value == api::InvalidHandleValue(); }

inline std::string PointerText(const void* pointer) {
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%" PRIXPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return text;
}

template <class Record>
class Registry {
public:
    explicit Registry(const ResourceKind& kind) : kind_(&kind) {}

    // A new live record; the value that names it.
    void* Add(Record record) {
        if (!keepReleased_) ForgetReleased();
        auto entry = std::make_unique<Entry>(Entry{std::move(record), static_cast<int>(issued_) + 1, false});
        void* value = kind_->firstValue == 0 ? static_cast<void*>(entry.get())
                                             : reinterpret_cast<void*>(kind_->firstValue + kind_->step * issued_);
        ++issued_;
        byValue_.emplace(value, entry.get());
        entries_.push_back(std::move(entry));
        ++live_;
        return value;
    }

    // False for a run of a day: a released record is forgotten at the next Add (its caller may
    // still read it until then), so that a late use is no longer told from a value never given.
    void KeepReleased(bool keep) { keepReleased_ = keep; }

    // The live record a value names; or none, with `violation` saying why unless the value is
    // one that this kind lets pass quietly.
    Record* Use(const void* value, std::string& violation) {
        violation.clear();
        if (kind_->noValueUseAllowed && IsNoValue(value)) return nullptr;
        Entry* entry = Find(value);
        if (entry == nullptr) {
            violation = Text(entry, value) + " " + kind_->neverGiven;
            return nullptr;
        }
        if (entry->released) {
            violation = Text(entry, value) + " " + kind_->usedLate;
            return nullptr;
        }
        return &entry->record;
    }

    // Takes the record back, and returns it; none, as Use, for a value not live.
    Record* Release(const void* value, std::string& violation) {
        violation.clear();
        if (kind_->noValueReleaseAllowed && IsNoValue(value)) return nullptr;
        Entry* entry = Find(value);
        if (entry == nullptr) {
            violation = Text(entry, value) + " " + kind_->neverGiven;
            return nullptr;
        }
        if (entry->released) {
            violation = Text(entry, value) + " " + kind_->releasedTwice;
            return nullptr;
        }
        entry->released = true;
        --live_;
        return &entry->record;
    }

    // Handed out and not yet released.
    int Live() const { return live_; }

private:
    struct Entry {
        Record record;
        int ordinal;  // 1, 2, ... within a Reset
        bool released;
    };

    Entry* Find(const void* value) const {
        const auto it = byValue_.find(value);
        return it == byValue_.end() ? nullptr : it->second;
    }

    std::string Text(const Entry* entry, const void* value) const {
        if (entry != nullptr && kind_->namedByOrdinal)
            return std::string(kind_->noun) + " #" + std::to_string(entry->ordinal);
        if (value == nullptr && kind_->nullText != nullptr) return kind_->nullText;
        if (value == api::InvalidHandleValue() && kind_->invalidText != nullptr) return kind_->invalidText;
        return std::string(kind_->noun) + " " + PointerText(value);
    }

    void ForgetReleased() {
        if (entries_.size() == static_cast<std::size_t>(live_)) return;
        for (auto it = byValue_.begin(); it != byValue_.end();)
            it = it->second->released ? byValue_.erase(it) : std::next(it);
        std::erase_if(entries_, [](const std::unique_ptr<Entry>& entry) { return entry->released; });
    }

    const ResourceKind* kind_;
    bool keepReleased_ = true;
    std::size_t issued_ = 0;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::unordered_map<const void*, Entry*> byValue_;
    int live_ = 0;
};

}  // namespace tessarin::sim::detail
