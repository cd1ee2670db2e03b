// What lstResults offers for lines wider than the list: the context menu's items and the plain
// text that Copy, Copy All and Save Log... produce. The toolkits only show the menu and the file
// dialog and fill the clipboard.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

enum class LogCommand { Copy, CopyAll, SaveLog };

struct LogMenuItem {
    LogCommand command;
    std::string_view caption;
    bool enabled;
};

// Copy needs a selected line; Copy All and Save Log... need at least one line.
std::array<LogMenuItem, 3> LogMenu(int selectedIndex, std::size_t lineCount);

// Plain text ends its lines as the platform's editors expect.
#ifdef _WIN32
inline constexpr std::string_view kTextLineEnd = "\r\n";
#else
inline constexpr std::string_view kTextLineEnd = "\n";
#endif

// The selected line as it is, without a line end; empty when no line is selected.
std::string SelectedLogText(const std::vector<std::string>& lines, int selectedIndex);
// Every line, each followed by kTextLineEnd.
std::string AllLogText(const std::vector<std::string>& lines);

inline constexpr std::string_view kSaveLogTitle = "Save Log";

// Writes every line to `file` as AllLogText has them. The text goes to a file beside it first
// and replaces `file` only when it is whole, so a failure leaves an earlier file as it was.
// Returns the message for the user when the file could not be written.
std::optional<std::string> SaveLogFile(const std::filesystem::path& file, const std::vector<std::string>& lines);

}  // namespace tessarin
