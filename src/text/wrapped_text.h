// Text broken into lines at its blanks, for the help and the screens of the command-line
// programs: one rule, so that every text of one width wraps alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessarin {

// The width of every program's help.
inline constexpr std::size_t kHelpWidth = 96;

// `text` broken at its blanks into lines of at most `width` columns, each ended by "\n": the
// first goes on from column `firstColumn` (what the caller wrote before it), the later ones
// start with `indent` blanks. A word longer than a line keeps a line of its own.
std::string WrappedText(std::string_view text, std::size_t width, std::size_t indent, std::size_t firstColumn = 0);

}  // namespace tessarin
