// lstResults' context menu on Qt: the menu, the clipboard and the file dialog. What Copy, Copy
// All and Save Log... do is the shared log-menu logic's; this holds only the Qt calls.
#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

#include "app/log_commands.h"
#include "app/qt/log_list_view.h"
#include "app/toolkit.h"

class QWidget;

namespace tessarin {

class QtLogMenu final : public LogMenuToolkit {
public:
    // `host` shows the message boxes, modal to `window`.
    QtLogMenu(QWidget& window, const LogListModel& model, const ListBox& list, WindowHost& host)
        : window_(window), model_(model), list_(list), host_(host) {}

    // The context menu at a global position; the chosen item's command runs.
    void Show(const QPoint& at);
    void Run(LogCommand command) { RunLogCommand(command, *this); }
    // Scripted: Save Log... asks this for the file instead of showing the file dialog, whose
    // start-up races with anything that answers it from outside.
    void OnSavePrompt(std::function<std::optional<QString>()> prompt) { savePrompt_ = std::move(prompt); }

    std::vector<std::string> Lines() const override { return model_.Lines(); }
    int SelectedIndex() const override { return list_.ListIndex(); }
    bool PutOnClipboard(const std::string& text) override;
    std::optional<std::filesystem::path> AskSaveFile() override;
    void ShowMessageBox(const std::string& title, const std::string& text) override {
        host_.ShowMessageBox(title, text);
    }

private:
    QWidget& window_;
    const LogListModel& model_;
    const ListBox& list_;
    WindowHost& host_;
    std::function<std::optional<QString>()> savePrompt_;
};

}  // namespace tessarin
