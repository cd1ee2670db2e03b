// frmMain as a Qt window: the controls of the layout table as widgets, handed to frmMain
// through the toolkit surface, and the window's Qt events raised as frmMain's events.
#pragma once

#include <QWidget>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/form_session.h"
#include "app/qt/qt_controls.h"

class QAbstractButton;

namespace tessarin {

class QtFormWindow final : public QWidget {
public:
    enum class MessageBoxAnswer {
        ByUser,  // the interactive program: the box waits for OK
        AtOnce,  // a scripted run: the box is shown, recorded and answered OK at once
    };

    QtFormWindow(SystemLookup lookup, MessageBoxAnswer answer);
    ~QtFormWindow() override;

    frmMain& Form();
    ListBox& lstResults();
    const LogListModel& LogLines() const;
    TextBox& Text_Msg();
    OptionGroup& Group(OptionGroupName group);
    QtDelayTimer& tmrDelay();
    QAbstractButton& WriteButton();
    QAbstractButton& ReadButton();
    // The boxes of a scripted run, in the order they appeared.
    const std::vector<MessageBoxRecord>& MessageBoxes() const;
    // Scripted: Save Log... asks this for the file instead of showing the file dialog, whose
    // start-up races with anything that answers it from outside.
    void OnSaveLogPrompt(std::function<std::optional<QString>()> prompt);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Parts;
    std::unique_ptr<Parts> p_;
};

}  // namespace tessarin
