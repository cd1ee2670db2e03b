// A list box and a text box that only hold what they were given, for tests that drive the log,
// the device operations or frmMain without a toolkit.
#pragma once

#include <string>
#include <vector>

#include "app/toolkit.h"

namespace tessarin::test {

struct RecordingList final : ListBox {
    std::vector<std::string> items;
    int index = -1;
    void AddItem(std::string_view line) override { items.emplace_back(line); }
    int ListCount() const override { return static_cast<int>(items.size()); }
    void SetListIndex(int i) override { index = i; }
    int ListIndex() const override { return index; }
};

struct RecordingText final : TextBox {
    std::string text;
    std::string Text() const override { return text; }
    void SetText(const std::string& t) override { text = t; }
};

}  // namespace tessarin::test
