// The read-only text box that shows the data bytes of the last successful transfer.
#pragma once

#include <string>

namespace tessarin {

class TextDisplay {
public:
    virtual ~TextDisplay() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
};

}  // namespace tessarin
