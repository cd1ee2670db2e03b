// Where the window opens: at its design place when it lies wholly inside the work area of its
// screen, else moved the least distance that brings it inside. The adapters only ask the screen.
#pragma once

#include <cmath>

namespace tessarin {

// In screen pixels; right and bottom are one past the last pixel.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Each axis is moved on its own, which is the least distance. A window larger than the work area
// keeps its left or top edge (the caption and the menu of its frame) inside.
namespace placement_detail {

constexpr int Shift(int low, int high, int areaLow, int areaHigh) {
    if (high - low >= areaHigh - areaLow || low < areaLow) return areaLow - low;
    return high > areaHigh ? areaHigh - high : 0;
}

// Logical to device pixels as Qt rounds them: to the nearest, halves up.
inline int ToDevice(int logical, double scale) { return static_cast<int>(std::floor(logical * scale + 0.5)); }

// One axis, relative to the screen's origin (where logical and device pixels coincide). The
// toolkit rounded the work area's place and size from device pixels, so several device areas
// give the same logical one; the window is placed against the smallest of them.
inline int PlaceAxis(int low, int high, int areaLow, int areaHigh, double scale) {
    const int place = ToDevice(low, scale);
    const int size = ToDevice(high - low, scale);
    const int areaStart = static_cast<int>(std::ceil(scale * (areaLow + 0.5))) - 1;       // the latest that rounds
    const int areaEnd = static_cast<int>(std::ceil(scale * (areaLow - 0.5))) +            // the earliest start plus
                        static_cast<int>(std::ceil(scale * (areaHigh - areaLow - 0.5)));  // the smallest size
    const int target = place + Shift(place, place + size, areaStart, areaEnd);
    if (target == place) return low;
    // The logical place whose device place is nearest the target on the side that keeps the
    // window inside: not before the area's start, not past its end.
    int logical = static_cast<int>(std::floor(target / scale));
    if (target == areaStart || target > place) {
        while (ToDevice(logical, scale) < target) ++logical;
        while (ToDevice(logical - 1, scale) >= target) --logical;
    } else {
        while (ToDevice(logical, scale) > target) --logical;
        while (ToDevice(logical + 1, scale) <= target) ++logical;
    }
    return logical;
}

}  // namespace placement_detail

constexpr ScreenRect PlaceInside(ScreenRect window, ScreenRect workArea) {
    const int dx = placement_detail::Shift(window.left, window.right, workArea.left, workArea.right);
    const int dy = placement_detail::Shift(window.top, window.bottom, workArea.top, workArea.bottom);
    return {window.left + dx, window.top + dy, window.right + dx, window.bottom + dy};
}

// The same in the logical pixels of a toolkit that scales by `scale` (1.5 at 150 %), with the
// screen's top left corner at `origin`. At a fractional scale the logical work area is rounded:
// the 1024 rows of a screen at 150 % are 683 logical rows, 1024.5 device rows, and a window
// flush with that edge would end one row past the screen. Where two device sizes round to the
// same logical one, the smaller is assumed, so the window may keep one pixel free at the edge.
inline ScreenRect PlaceInside(ScreenRect window, ScreenRect workArea, double scale, int originX = 0, int originY = 0) {
    const int left = originX + placement_detail::PlaceAxis(window.left - originX, window.right - originX,
                                                           workArea.left - originX, workArea.right - originX, scale);
    const int top = originY + placement_detail::PlaceAxis(window.top - originY, window.bottom - originY,
                                                          workArea.top - originY, workArea.bottom - originY, scale);
    return {left, top, left + (window.right - window.left), top + (window.bottom - window.top)};
}

}  // namespace tessarin
