// Text from a file, a user or a device, made safe to put into a one-line message: no raw line
// break, escape sequence or control byte reaches the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessarin {

inline constexpr std::size_t kWholeText = std::string_view::npos;

// `text` between `quote`s, a quote and a backslash inside it escaped, control bytes as \n, \t,
// \r or \u00XX and bytes from 0x80 as \xXX (byte by byte, so that a cut never splits a
// character). Past `longest` bytes it is cut and the whole size follows.
std::string QuotedText(std::string_view text, char quote = '"', std::size_t longest = kWholeText);

// The same escapes without quotes, for a word that a message shows bare (an option, a path).
// A backslash stays as it is, so that a Windows path reads as the system shows it.
std::string EscapedText(std::string_view text);

// Only what a terminal or a line-based tool would act on escaped, as above: control bytes
// (C0, DEL), C1 controls written in UTF-8 (U+0080 to U+009F) and bytes that are no UTF-8 (as
// \xXX); other UTF-8 characters stay as they are. For a file that people read and tools
// split into lines (the --record CSV).
std::string EscapedControls(std::string_view text);

// An argument as a POSIX shell would need it quoted, in one line: bare when it holds only
// letters, digits, bytes from 0x80 and _-./:=,+@%; else between single quotes, or as $'...'
// with control bytes as \xXX when it holds any.
std::string ShellQuoted(std::string_view arg);

}  // namespace tessarin
