// The controls of frmMain with their captions, places, sizes (twips), fonts and tab order, as
// every toolkit adapter lays them out. There is an option button per model and per host system
// of protocol_facts.h, captioned with its name; their places in the table, their ControlIds and
// the tab order follow from the two tables' sizes.
#pragma once

#include <array>
#include <iterator>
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

namespace detail {
// Where the option buttons sit in their frames: the models in columns of three, top to bottom
// and then left to right; the host systems in one row.
inline constexpr int kModelLefts[] = {360, 2160, 4200};
inline constexpr int kModelWidths[] = {1575, 1815, 1815};
inline constexpr int kModelTops[] = {480, 960, 1440};
inline constexpr int kHostLefts[] = {360, 2520, 4320};
inline constexpr int kRows = static_cast<int>(std::size(kModelTops));
static_assert(kModelCount <= kRows * static_cast<int>(std::size(kModelLefts)), "the models do not fit Frame1");
static_assert(kHostOsCount <= static_cast<int>(std::size(kHostLefts)), "the host systems do not fit Frame2");
// The buttons selected when the window opens.
inline constexpr int kInitialModel = 6;
inline constexpr int kInitialHost = 2;
}  // namespace detail

// The controls as the code addresses them: each is its place in kControls, an option group the
// place of its button 0 (button k follows at place + k). The checks below tie them to the table.
enum class ControlId : std::size_t {
    Frame1 = 0,
    OptionKBType = 1,
    Frame2 = 1 + kModelCount,
    OptionOSPlatform = 2 + kModelCount,
    Cmd_WriteConfiguration = 2 + kModelCount + kHostOsCount,
    Cmd_ReadConfiguration = 3 + kModelCount + kHostOsCount,
    Text_Msg = 4 + kModelCount + kHostOsCount,
    lstResults = 5 + kModelCount + kHostOsCount,
};

// The tab order: the list, the two commands, then the frames and their buttons, the message last.
inline constexpr std::array<Control, 6 + kModelCount + kHostOsCount> kControls = [] {
    const Font bold{"Courier New", 15.75, true};
    const Font command{"Courier New", 12, false};
    std::array<Control, 6 + kModelCount + kHostOsCount> c{};
    c[0] = {"Frame1", ControlKind::Frame, -1, {}, "Please Select Keyboard Type", 1440, 360, 6495, 2175, bold, false, 3};
    for (int k = 0; k < kModelCount; ++k) {
        const int column = k / detail::kRows;
        c[1 + static_cast<std::size_t>(k)] = {"OptionKBType",
                                              ControlKind::OptionButton,
                                              k,
                                              "Frame1",
                                              kModels[static_cast<std::size_t>(k)].name,
                                              detail::kModelLefts[column],
                                              detail::kModelTops[k % detail::kRows],
                                              detail::kModelWidths[column],
                                              495,
                                              kNoFont,
                                              k == detail::kInitialModel,
                                              4 + k};
    }
    std::size_t at = 1 + kModelCount;
    c[at++] = {"Frame2", ControlKind::Frame, -1, {}, "Please Select Operation System", 1440, 3000, 6495, 1215, bold,
               false,    4 + kModelCount};
    for (int k = 0; k < kHostOsCount; ++k)
        c[at++] = {"OptionOSPlatform",
                   ControlKind::OptionButton,
                   k,
                   "Frame2",
                   kHostSystems[static_cast<std::size_t>(k)].name,
                   detail::kHostLefts[k],
                   600,
                   1815,
                   375,
                   kNoFont,
                   k == detail::kInitialHost,
                   5 + kModelCount + k};
    c[at++] = {"Cmd_WriteConfiguration",
               ControlKind::CommandButton,
               -1,
               {},
               "WriteConfiguration",
               1440,
               4680,
               2895,
               855,
               command,
               false,
               2};
    c[at++] = {"Cmd_ReadConfiguration",
               ControlKind::CommandButton,
               -1,
               {},
               "ReadConfiguration",
               5040,
               4680,
               2895,
               855,
               command,
               false,
               1};
    c[at++] = {"Text_Msg", ControlKind::TextBox,          -1, {}, "", 960, 5760, 7455, 1575, kNoFont,
               false,      5 + kModelCount + kHostOsCount};
    c[at] = {"lstResults", ControlKind::ListBox, -1, {}, "", 960, 7560, 7455, 1410, {"Arial", 9, false}, false, 0};
    return c;
}();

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
