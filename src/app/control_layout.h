// The controls of frmMain with their captions, places, sizes (twips), fonts and tab order, as
// every toolkit adapter lays them out. The option buttons are captioned with the names of the
// models and host systems.
#pragma once

#include <array>
#include <string_view>

#include "config/protocol_facts.h"

namespace tessarin::layout {

inline constexpr int kTwipsPerInch = 1440;

enum class ControlKind { Window, Frame, OptionButton, CommandButton, TextBox, ListBox };

struct Font {
    std::string_view family;  // empty: the control shows the window's font
    double points;
    bool bold;
};

struct Control {
    std::string_view name;
    ControlKind kind;
    int index;                // within an option group, else -1
    std::string_view parent;  // the frame that holds an option button, else empty
    std::string_view caption;
    int left, top, width, height;  // relative to the client area, or to the frame
    Font font;
    bool initiallySelected;
    int tabIndex;  // -1: not a tab stop
};

inline constexpr Font kNoFont{{}, 0, false};

inline constexpr Control kWindow{"frmMain",
                                 ControlKind::Window,
                                 -1,
                                 {},
                                 "Torvane Tessarin  Configuration Program v1.0",
                                 4485,
                                 1305,
                                 9465,
                                 9300,
                                 {"Courier New", 15.75, false},
                                 false,
                                 -1};

// clang-format off
inline constexpr std::array<Control, 16> kControls = {{
    {"Frame1", ControlKind::Frame, -1, {}, "Please Select Keyboard Type", 1440, 360, 6495, 2175,
     {"Courier New", 15.75, true}, false, 3},
    {"OptionKBType", ControlKind::OptionButton, 0, "Frame1", kModels[0].name, 360, 480, 1575, 495, kNoFont, false, 4},
    {"OptionKBType", ControlKind::OptionButton, 1, "Frame1", kModels[1].name, 360, 960, 1575, 495, kNoFont, false, 5},
    {"OptionKBType", ControlKind::OptionButton, 2, "Frame1", kModels[2].name, 360, 1440, 1575, 495, kNoFont, false, 6},
    {"OptionKBType", ControlKind::OptionButton, 3, "Frame1", kModels[3].name, 2160, 480, 1815, 495, kNoFont, false, 7},
    {"OptionKBType", ControlKind::OptionButton, 4, "Frame1", kModels[4].name, 2160, 960, 1815, 495, kNoFont, false, 8},
    {"OptionKBType", ControlKind::OptionButton, 5, "Frame1", kModels[5].name, 2160, 1440, 1815, 495, kNoFont, false, 9},
    {"OptionKBType", ControlKind::OptionButton, 6, "Frame1", kModels[6].name, 4200, 480, 1815, 495, kNoFont, true, 10},
    {"Frame2", ControlKind::Frame, -1, {}, "Please Select Operation System", 1440, 3000, 6495, 1215,
     {"Courier New", 15.75, true}, false, 11},
    {"OptionOSPlatform", ControlKind::OptionButton, 0, "Frame2", kHostSystems[0].name, 360, 600, 1815, 375, kNoFont, false, 12},
    {"OptionOSPlatform", ControlKind::OptionButton, 1, "Frame2", kHostSystems[1].name, 2520, 600, 1815, 375, kNoFont, false, 13},
    {"OptionOSPlatform", ControlKind::OptionButton, 2, "Frame2", kHostSystems[2].name, 4320, 600, 1815, 375, kNoFont, true, 14},
    {"Cmd_WriteConfiguration", ControlKind::CommandButton, -1, {}, "WriteConfiguration", 1440, 4680, 2895,
     855, {"Courier New", 12, false}, false, 2},
    {"Cmd_ReadConfiguration", ControlKind::CommandButton, -1, {}, "ReadConfiguration", 5040, 4680, 2895,
     855, {"Courier New", 12, false}, false, 1},
    {"Text_Msg", ControlKind::TextBox, -1, {}, "", 960, 5760, 7455, 1575, kNoFont, false, 15},
    {"lstResults", ControlKind::ListBox, -1, {}, "", 960, 7560, 7455, 1410, {"Arial", 9, false}, false, 0},
}};
// clang-format on

// The controls as the code addresses them: each is its place in kControls, an option group the
// place of its button 0 (button k follows at place + k). The checks below tie them to the table.
enum class ControlId : std::size_t {
    Frame1 = 0,
    OptionKBType = 1,
    Frame2 = 8,
    OptionOSPlatform = 9,
    Cmd_WriteConfiguration = 12,
    Cmd_ReadConfiguration = 13,
    Text_Msg = 14,
    lstResults = 15,
};

constexpr std::size_t PlaceOf(ControlId id, int index = 0) {
    return static_cast<std::size_t>(id) + static_cast<std::size_t>(index < 0 ? 0 : index);
}
constexpr const Control& ControlOf(ControlId id, int index = 0) { return kControls[PlaceOf(id, index)]; }

// The group of the option button at `place`, and the frame that holds a group.
constexpr ControlId GroupAt(std::size_t place) {
    return static_cast<ControlId>(place - static_cast<std::size_t>(kControls[place].index));
}
constexpr ControlId FrameOf(ControlId group) {
    return group == ControlId::OptionKBType ? ControlId::Frame1 : ControlId::Frame2;
}
constexpr int GroupSize(ControlId group) {
    int size = 0;
    for (std::size_t place = PlaceOf(group); place < kControls.size(); ++place, ++size)
        if (kControls[place].kind != ControlKind::OptionButton || kControls[place].index != size) break;
    return size;
}

namespace detail {
constexpr bool Names(ControlId id, std::string_view name) { return ControlOf(id).name == name; }
constexpr bool GroupInFrame(ControlId group) {
    for (int k = 0; k < GroupSize(group); ++k)
        if (ControlOf(group, k).name != ControlOf(group).name ||
            ControlOf(group, k).parent != ControlOf(FrameOf(group)).name)
            return false;
    return GroupSize(group) > 0;
}
}  // namespace detail

static_assert(detail::Names(ControlId::Frame1, "Frame1") && detail::Names(ControlId::OptionKBType, "OptionKBType") &&
              detail::Names(ControlId::Frame2, "Frame2") &&
              detail::Names(ControlId::OptionOSPlatform, "OptionOSPlatform") &&
              detail::Names(ControlId::Cmd_WriteConfiguration, "Cmd_WriteConfiguration") &&
              detail::Names(ControlId::Cmd_ReadConfiguration, "Cmd_ReadConfiguration") &&
              detail::Names(ControlId::Text_Msg, "Text_Msg") && detail::Names(ControlId::lstResults, "lstResults"));
static_assert(detail::GroupInFrame(ControlId::OptionKBType) && detail::GroupInFrame(ControlId::OptionOSPlatform));
static_assert(GroupSize(ControlId::OptionKBType) == kModelCount &&
                  GroupSize(ControlId::OptionOSPlatform) == kHostOsCount,
              "one option button per model and per host system of the table");

// Twips to device pixels at a logical DPI, rounded to the nearest pixel.
constexpr int TwipsToPixels(int twips, double dpi) {
    const double pixels = twips * dpi / kTwipsPerInch;
    return static_cast<int>(pixels >= 0 ? pixels + 0.5 : pixels - 0.5);
}

}  // namespace tessarin::layout
