// The window's documented layout, copied by hand so that a reader can check each row against the
// document, and converted to pixels here: the window's own table and conversion are what these
// numbers judge, so a mistyped place there or a wrong rounding fails the window tests.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string_view>

namespace tessarin::documented {

// In twips, relative to the client area, or to the frame for an option button.
struct Place {
    std::string_view name;
    int index;  // within an option group, else -1
    int left, top, width, height;
};

inline constexpr Place kWindow{"frmMain", -1, 4485, 1305, 9465, 9300};  // on the screen; client area

inline constexpr std::array<Place, 16> kControls{{
    {"Frame1", -1, 1440, 360, 6495, 2175},
    {"OptionKBType", 0, 360, 480, 1575, 495},
    {"OptionKBType", 1, 360, 960, 1575, 495},
    {"OptionKBType", 2, 360, 1440, 1575, 495},
    {"OptionKBType", 3, 2160, 480, 1815, 495},
    {"OptionKBType", 4, 2160, 960, 1815, 495},
    {"OptionKBType", 5, 2160, 1440, 1815, 495},
    {"OptionKBType", 6, 4200, 480, 1815, 495},
    {"Frame2", -1, 1440, 3000, 6495, 1215},
    {"OptionOSPlatform", 0, 360, 600, 1815, 375},
    {"OptionOSPlatform", 1, 2520, 600, 1815, 375},
    {"OptionOSPlatform", 2, 4320, 600, 1815, 375},
    {"Cmd_WriteConfiguration", -1, 1440, 4680, 2895, 855},
    {"Cmd_ReadConfiguration", -1, 5040, 4680, 2895, 855},
    {"Text_Msg", -1, 960, 5760, 7455, 1575},
    {"lstResults", -1, 960, 7560, 7455, 1410},
}};

inline constexpr int kTwipsPerInch = 1440;

// Rounded to the nearest pixel, halves up, in integers. At 96 dpi a pixel is 15 twips and every
// documented number is a whole count of pixels; at 120 dpi it is 12 twips and at 144 dpi (150 %)
// 10 twips, where half the numbers fall on a half pixel: 4485 twips are 449 pixels at 144 dpi.
constexpr int Pixels(int twips, int dpi) { return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch; }

static_assert(Pixels(4485, 96) == 299 && Pixels(1305, 96) == 87 && Pixels(9465, 96) == 631 && Pixels(9300, 96) == 620);
static_assert(Pixels(4485, 144) == 449 && Pixels(1305, 144) == 131 && Pixels(495, 144) == 50 &&
              Pixels(9465, 144) == 947);
static_assert(Pixels(4485, 120) == 374 && Pixels(1305, 120) == 109 && Pixels(495, 120) == 41);

struct PixelRect {
    int left, top, width, height;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

constexpr const Place* Find(std::string_view name, int index) {
    for (const Place& p : kControls)
        if (p.name == name && p.index == index) return &p;
    return nullptr;
}

// Where the control lies in the window's client area at `dpi`: an option button is placed in its
// frame, whose own place is rounded on its own.
inline std::optional<PixelRect> InClientArea(std::string_view name, int index, int dpi) {
    const Place* p = Find(name, index);
    if (p == nullptr) return std::nullopt;
    const Place* frame = name == "OptionKBType"       ? Find("Frame1", -1)
                         : name == "OptionOSPlatform" ? Find("Frame2", -1)
                                                      : nullptr;
    const int x = frame ? Pixels(frame->left, dpi) : 0;
    const int y = frame ? Pixels(frame->top, dpi) : 0;
    return PixelRect{x + Pixels(p->left, dpi), y + Pixels(p->top, dpi), Pixels(p->width, dpi), Pixels(p->height, dpi)};
}

// Relative to the control's parent widget: the frame for an option button, else the client area.
inline std::optional<PixelRect> InParent(std::string_view name, int index, int dpi) {
    const Place* p = Find(name, index);
    if (p == nullptr) return std::nullopt;
    return PixelRect{Pixels(p->left, dpi), Pixels(p->top, dpi), Pixels(p->width, dpi), Pixels(p->height, dpi)};
}

inline std::ostream& operator<<(std::ostream& out, const PixelRect& r) {
    return out << r.left << ", " << r.top << " " << r.width << " x " << r.height;
}

}  // namespace tessarin::documented
