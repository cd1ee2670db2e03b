// Where the window opens on screens of every size: its design place when that lies wholly in the
// work area, else the nearest place inside.
#include <gtest/gtest.h>

#include <cmath>

#include "app/window_placement.h"

namespace tessarin {
namespace {

// The window's frame at 144 dpi: the design client area (449, 131, 947 x 930 pixels) with a
// 12-pixel border and a 34-pixel caption.
constexpr ScreenRect kAt144{437, 85, 1408, 1073};

TEST(WindowPlacementTest, StaysAtItsDesignPlaceOnlyWhereItLiesWhollyInside) {
    struct Case {
        const char* what;
        ScreenRect window, workArea, expected;
    };
    const Case cases[] = {
        {"96 dpi, 1920 x 1080 with a taskbar: fits", {291, 57, 930, 707}, {0, 0, 1920, 1040}, {291, 57, 930, 707}},
        {"exactly the work area", {0, 0, 800, 600}, {0, 0, 800, 600}, {0, 0, 800, 600}},
        {"144 dpi, 1280 x 1024: right edge past the screen, and taller than its work area",
         kAt144,
         {0, 0, 1280, 984},
         {309, 0, 1280, 988}},
        {"1920 x 1080 at 150 %: bottom edge past the taskbar", kAt144, {0, 0, 1920, 1020}, {437, 32, 1408, 1020}},
        {"a taskbar on the left", {291, 57, 930, 707}, {400, 0, 1920, 1080}, {400, 57, 1039, 707}},
        {"a taskbar at the top", {291, 57, 930, 707}, {0, 80, 1920, 1080}, {291, 80, 930, 730}},
        {"a screen left of the primary one", {-900, -20, -261, 630}, {-1280, 0, 0, 1024}, {-900, 0, -261, 650}},
        {"wider and taller than the work area: its top left corner", kAt144, {0, 0, 800, 600}, {0, 0, 971, 988}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenRect placed = PlaceInside(c.window, c.workArea);
        EXPECT_EQ(placed, c.expected) << placed.left << ", " << placed.top << ", " << placed.right << ", "
                                      << placed.bottom;
        EXPECT_EQ(placed.right - placed.left, c.window.right - c.window.left);
        EXPECT_EQ(placed.bottom - placed.top, c.window.bottom - c.window.top);
    }
}

// A toolkit of logical pixels at a fractional scale: places and sizes are rounded to whole
// logical pixels, and the window's device pixels must still lie on the screen.
TEST(WindowPlacementTest, AtAFractionalScaleTheDevicePixelsLieInsideTheScreen) {
    // Qt's rounding: a place and a size each to the nearest device pixel, halves up.
    const auto device = [](int logical, double scale) { return static_cast<int>(std::floor(logical * scale + 0.5)); };
    struct Case {
        const char* what;
        ScreenRect window, logicalArea;
        int deviceRight, deviceBottom;  // of the screen's work area
        double scale;
        ScreenRect expected;
    };
    // The Qt window at its design place (299, 87; 631 x 620 logical pixels).
    constexpr ScreenRect kQt{299, 87, 930, 707};
    const Case cases[] = {
        {"1280 x 1024 at 150 %: 683 logical rows are 1024.5 device rows",
         kQt,
         {0, 0, 853, 683},
         1280,
         1024,
         1.5,
         {221, 62, 852, 682}},
        {"1920 x 1080 at 125 %: fits, stays",
         {100, 50, 600, 400},
         {0, 0, 1536, 864},
         1920,
         1080,
         1.25,
         {100, 50, 600, 400}},
        {"1280 x 1024 at 200 %: 1279 columns would also be 640, so one is kept free",
         kQt,
         {0, 0, 640, 512},
         1280,
         1024,
         2.0,
         {8, 0, 639, 620}},
        {"scale 1: as without a scale", {291, 57, 930, 707}, {0, 0, 1920, 1040}, 1920, 1040, 1.0, {291, 57, 930, 707}},
        {"1366 x 768 at 175 %, taller than the screen: the top edge stays on it",
         kQt,
         {0, 0, 781, 439},
         1366,
         768,
         1.75,
         {149, 0, 780, 620}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenRect placed = PlaceInside(c.window, c.logicalArea, c.scale);
        EXPECT_EQ(placed, c.expected) << placed.left << ", " << placed.top << ", " << placed.right << ", "
                                      << placed.bottom;
        EXPECT_EQ(placed.right - placed.left, c.window.right - c.window.left);
        EXPECT_EQ(placed.bottom - placed.top, c.window.bottom - c.window.top);
        const int width = device(c.window.right - c.window.left, c.scale);
        const int height = device(c.window.bottom - c.window.top, c.scale);
        const int left = device(placed.left, c.scale), top = device(placed.top, c.scale);
        EXPECT_GE(left, 0);
        EXPECT_GE(top, 0);
        if (width <= c.deviceRight) {
            EXPECT_LE(left + width, c.deviceRight);
        }
        if (height <= c.deviceBottom) {
            EXPECT_LE(top + height, c.deviceBottom);
        }
    }
}

}  // namespace
}  // namespace tessarin
