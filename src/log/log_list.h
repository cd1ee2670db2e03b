// The three operations of the window's list that the diagnostic log uses. The toolkit's list
// box implements them; the log itself never sees the toolkit.
#pragma once

#include <string_view>

namespace tessarin {

class LogList {
public:
    virtual ~LogList() = default;
    // Appends one line at the end; does not move the selection.
    virtual void AddItem(std::string_view line) = 0;
    virtual int ListCount() const = 0;
    // -1 selects nothing; any other index highlights that line and scrolls it into view.
    virtual void SetListIndex(int index) = 0;
};

}  // namespace tessarin
