// Where the window opens: at its design place when it lies wholly inside the work area of its
// screen, else moved the least distance that brings it inside. The adapters only ask the screen.
#pragma once

namespace tessarin {

// In screen pixels; right and bottom are one past the last pixel.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Each axis is moved on its own, which is the least distance. A window larger than the work area
// keeps its left or top edge (the caption and the menu of its frame) inside.
constexpr ScreenRect PlaceInside(ScreenRect window, ScreenRect workArea) {
    const auto shift = [](int low, int high, int areaLow, int areaHigh) {
        if (high - low >= areaHigh - areaLow || low < areaLow) return areaLow - low;
        return high > areaHigh ? areaHigh - high : 0;
    };
    const int dx = shift(window.left, window.right, workArea.left, workArea.right);
    const int dy = shift(window.top, window.bottom, workArea.top, workArea.bottom);
    return {window.left + dx, window.top + dy, window.right + dx, window.bottom + dy};
}

}  // namespace tessarin
