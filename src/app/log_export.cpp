// The text of the log's Copy, Copy All and Save Log..., and the file write behind Save Log.
#include "app/log_export.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace tessarin {
namespace {

// Decides which log commands are available, builds their plain text and saves it. Saving takes the
// same text as Copy All, writes it to a neighbouring file and then renames that over the target. A
// failure to save becomes a sentence for the user, made from the file's name and a reason; success
// is an empty optional.
std::string Reason(int error) {
    return error != 0 ? std::generic_category().message(error) : std::string("the system gave no reason");
}

// A name that the system's code page cannot hold must not turn a failure into an exception.
std::string Shown(const std::filesystem::path& file) {
    try {
        return file.string();
    } catch (const std::exception&) {
        return "the chosen file";
    }
}

std::string Failure(const std::filesystem::path& file, const std::string& reason) {
    return "The log could not be saved to " + Shown(file) + " (" + reason +
           "). Nothing was written; the log is still in the window.";
}

}  // namespace

std::array<LogMenuItem, 3> LogMenu(int selectedIndex, std::size_t lineCount) {
    const bool selected = selectedIndex >= 0 && static_cast<std::size_t>(selectedIndex) < lineCount;
    return {{{LogCommand::Copy, "Copy", selected},
             {LogCommand::CopyAll, "Copy All", lineCount > 0},
             {LogCommand::SaveLog, "Save Log...", lineCount > 0}}};
}

std::string SelectedLogText(const std::vector<std::string>& lines, int selectedIndex) {
    if (selectedIndex < 0 || static_cast<std::size_t>(selectedIndex) >= lines.size()) return {};
    return lines[static_cast<std::size_t>(selectedIndex)];
}

std::string AllLogText(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines) size += line.size() + kTextLineEnd.size();
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) text.append(line).append(kTextLineEnd);
    return text;
}

std::optional<std::string> SaveLogFile(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) return Failure(file, "it is a folder");

    std::filesystem::path part = file;
    // Appends to the name itself, so log.txt gives log.txt.part in the same folder, where a rename
    // need not cross file systems.
    part += ".part";
    const std::string text = AllLogText(lines);
    // Cleared so that a failure below cannot report a stale error from an earlier call.
    errno = 0;
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return Failure(file, Reason(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a full disk may show only now; the stream is checked after
    // it.
    out.close();
    if (!out) {
        // Saved before the removal, which may change errno.
        const int written = errno;
        std::filesystem::remove(part, error);
        return Failure(file, Reason(written));
    }
    std::filesystem::rename(part, file, error);
    if (error) {
        // A second error_code keeps the rename's reason for the message.
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        return Failure(file, error.message());
    }
    return std::nullopt;
}

}  // namespace tessarin
