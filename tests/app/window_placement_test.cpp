// Where the window opens on screens of every size: its design place when that lies wholly in the
// work area, else the nearest place inside.
#include <gtest/gtest.h>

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
         kAt144, {0, 0, 1280, 984}, {309, 0, 1280, 988}},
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

}  // namespace
}  // namespace tessarin
