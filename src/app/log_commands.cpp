// The log menu's commands over the toolkit calls an adapter provides.
#include "app/log_commands.h"

#include <algorithm>

namespace tessarin {

// Carries out one log menu command from a snapshot of the lines and the selection. LogMenu decides
// whether the command may run, so the menu and a shortcut key follow the same rule. Saving ends in
// its own branch; the two copies share the clipboard call below it.
void RunLogCommand(LogCommand command, LogMenuToolkit& toolkit) {
    const std::vector<std::string> lines = toolkit.Lines();
    const int selected = toolkit.SelectedIndex();
    const auto items = LogMenu(selected, lines.size());
    const auto item =
        std::find_if(items.begin(), items.end(), [command](const LogMenuItem& i) { return i.command == command; });
    // A command that the menu does not list is treated like a disabled one.
    if (item == items.end() || !item->enabled) return;

    if (command == LogCommand::SaveLog) {
        const auto file = toolkit.AskSaveFile();
        if (!file) return;
        if (const auto failure = SaveLogFile(*file, toolkit.Lines()))
            toolkit.ShowMessageBox(std::string(kSaveLogTitle), *failure);
        return;
    }
    const std::string text = command == LogCommand::Copy ? SelectedLogText(lines, selected) : AllLogText(lines);
    if (!toolkit.PutOnClipboard(text))
        toolkit.ShowMessageBox("Copy",
                               "The log could not be put on the clipboard (another program may be using it). "
                               "Nothing was changed; try again.");
}

}  // namespace tessarin
