// The Qt calls behind lstResults' context menu.
#include "app/qt/qt_log_menu.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>

namespace tessarin {
namespace {

// Supplies the Qt side of the log commands. Show builds a new menu from the current selection and
// line count, and a chosen item goes through Run to the shared logic. That logic calls back here
// for the clipboard or a file path, and a missing clipboard or cancelled dialog comes back as
// false or nullopt.
QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

void QtLogMenu::Show(const QPoint& at) {
    QMenu menu(&window_);
    for (const LogMenuItem& item : LogMenu(list_.ListIndex(), model_.Lines().size())) {
        QAction* action = menu.addAction(ToQString(item.caption));
        action->setEnabled(item.enabled);
        if (item.command == LogCommand::Copy) action->setShortcut(QKeySequence::Copy);
        QObject::connect(action, &QAction::triggered, &window_, [this, command = item.command] { Run(command); });
    }
    // Blocks in its own event loop until the menu closes, so the stack-allocated menu outlives its
    // use.
    menu.exec(at);
}

bool QtLogMenu::PutOnClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard != nullptr) clipboard->setText(ToQString(text));
    return clipboard != nullptr;
}

std::optional<std::filesystem::path> QtLogMenu::AskSaveFile() {
    const QString file = savePrompt_ ? savePrompt_().value_or(QString())
                                     : QFileDialog::getSaveFileName(
                                           &window_, ToQString(kSaveLogTitle), QStringLiteral("tessarin-log.txt"),
                                           QStringLiteral("Text files (*.txt);;All files (*)"));
    // A cancelled dialog and a prompt without a value both arrive here as an empty string.
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(QFile::encodeName(file).toStdString());
}

}  // namespace tessarin
