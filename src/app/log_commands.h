// What the log menu's Copy, Copy All and Save Log... do, for every toolkit: which text goes to
// the clipboard, which lines to the file, and what the user is told when that fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/log_export.h"

namespace tessarin {

// The few toolkit calls behind the log menu; an adapter implements them thinly.
class LogMenuToolkit {
public:
    virtual ~LogMenuToolkit() = default;
    // lstResults as it is now: its lines and the index of its selected line (-1: none).
    virtual std::vector<std::string> Lines() const = 0;
    virtual int SelectedIndex() const = 0;
    // False when the clipboard did not take the text.
    virtual bool PutOnClipboard(const std::string& text) = 0;
    // The file the user chose; nothing when they cancelled, or when the dialog could not be
    // shown (the adapter has then said why).
    virtual std::optional<std::filesystem::path> AskSaveFile() = 0;
    // Modal to the window, one OK button, no icon.
    virtual void ShowMessageBox(const std::string& title, const std::string& text) = 0;
};

// A command whose menu item would be disabled (LogMenu) does nothing, also when it comes from a
// key. Save Log... writes the lines as they are once the file is chosen, with those that a
// command added while the dialog was up.
void RunLogCommand(LogCommand command, LogMenuToolkit& toolkit);

}  // namespace tessarin
