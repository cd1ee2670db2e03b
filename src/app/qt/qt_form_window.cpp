// Builds frmMain's widgets from the layout table at the screen's logical DPI and connects the
// Qt signals to frmMain's events. Message boxes and the wait of DoEvents live here too; the
// log's context menu is qt_log_menu's.
#include "app/qt/qt_form_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>
#include <map>

#include "app/control_layout.h"
#include "app/qt/qt_log_menu.h"
#include "app/window_placement.h"

namespace tessarin {
namespace {

// Builds the widgets from the control table and puts an adapter around each control that frmMain
// drives. Build goes in a fixed order: widgets, tab order, adapters, the log menu, the timer, the
// form and last the button signals, because later steps dereference what earlier ones made. Clicks
// and timer ticks then go into frmMain, while its requests to show the window, show a message or
// wait for events come back through Parts. Copy and context-menu requests from the log view go to
// the log menu, which uses the same host for its message boxes.
QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont MakeFont(const layout::Font& font) {
    QFont f(ToQString(font.family));
    // The floating-point setter keeps fractional sizes: 8.25 points stays 8.25, where setPointSize
    // would take a whole number.
    f.setPointSizeF(font.points);
    f.setBold(font.bold);
    return f;
}

std::string IconName(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::NoIcon:
        return "none";
    case QMessageBox::Information:
        return "information";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Question:
        return "question";
    }
    // Reached only by a value outside the cases above; with no default label, a compiler can still
    // warn about an enumerator left out.
    return "unknown";
}

// A button's caption as the user reads it, without the mnemonic marker.
std::string Caption(const QAbstractButton& button) {
    QString text = button.text();
    // A caption of "&OK" is recorded as "OK", so records do not depend on whether a mnemonic was
    // set.
    text.remove(QLatin1Char('&'));
    return text.toStdString();
}

}  // namespace

// Members are destroyed in reverse order of declaration, so the order here matters: the log menu
// goes first, then frmMain, then the timer and the adapters they hold references to. The raw
// pointers own nothing; Qt's parent-child tree does.
struct QtFormWindow::Parts final : WindowHost {
    QtFormWindow& window;
    MessageBoxAnswer answer;
    QButtonGroup* kbTypeButtons = nullptr;
    QButtonGroup* osPlatformButtons = nullptr;
    QPushButton* writeButton = nullptr;
    QPushButton* readButton = nullptr;
    QPlainTextEdit* textMsg = nullptr;
    LogListModel logModel;
    LogListView* logView = nullptr;
    std::unique_ptr<QtOptionGroup> kbType, osPlatform;
    std::unique_ptr<QtCommandButton> write, read;
    std::unique_ptr<QtTextBox> text;
    std::unique_ptr<QtListBox> list;
    std::unique_ptr<QtDelayTimer> timer;
    std::unique_ptr<frmMain> form;
    std::vector<MessageBoxRecord> boxes;
    std::unique_ptr<QtLogMenu> logMenu;

    QRect designGeometry;  // the client area at the design place

    Parts(QtFormWindow& w, MessageBoxAnswer a) : window(w), answer(a) {}

    // The window is shown before it is placed because the frame's margins are generally known only
    // once the window exists on screen.
    void Show() override {
        window.show();
        PlaceOnScreen();
        window.activateWindow();
        logView->setFocus(Qt::OtherFocusReason);
        // The focused control shows its mark from the start, not only after a first Tab (showing
        // the window clears the mark's flag, so it is set after).
        window.setAttribute(Qt::WA_KeyboardFocusChange);
    }

    // The design place where the whole window then lies inside the work area of the screen
    // there, else the nearest place inside it.
    void PlaceOnScreen() {
        const QScreen* screen = QGuiApplication::screenAt(designGeometry.topLeft());
        // screenAt returns null when the design corner lies on no screen; the window's own screen
        // then decides.
        if (screen == nullptr) screen = window.screen();
        if (screen == nullptr) return;
        const QRect frame = window.frameGeometry();
        const QRect client = window.geometry();
        // Grows the client rectangle by the frame's margins. With the client at (100, 100) and the
        // frame at (96, 70), the left edge moves by -4 and the top by -30.
        const QRect design = designGeometry.adjusted(frame.left() - client.left(), frame.top() - client.top(),
                                                     frame.right() - client.right(), frame.bottom() - client.bottom());
        const QRect area = screen->availableGeometry();
        const QPoint origin = screen->geometry().topLeft();
        // QRect's right() and bottom() are the last pixel inside, so 1 is added to get exclusive
        // edges: left 100 and width 400 give right() 499, passed as 500.
        const ScreenRect placed = PlaceInside({design.left(), design.top(), design.right() + 1, design.bottom() + 1},
                                              {area.left(), area.top(), area.right() + 1, area.bottom() + 1},
                                              screen->devicePixelRatio(), origin.x(), origin.y());
        // move() positions a top-level window by its frame, which is why the frame's rectangle was
        // fitted and not the client's.
        window.move(placed.left, placed.top);
    }

    void ShowMessageBox(const std::string& title, const std::string& message) override {
        QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(message), QMessageBox::Ok, &window);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::WindowModal);
        // The timer is set before exec() because exec() does not return until the box is answered.
        // With the box as its context, the callback cannot run after the box is gone.
        if (answer == MessageBoxAnswer::AtOnce) {
            // Runs inside exec(), once the box is on screen: record what it really shows.
            QTimer::singleShot(0, &box, [this, &box] {
                MessageBoxRecord record{
                    box.windowTitle().toStdString(), box.text().toStdString(), {}, IconName(box.icon())};
                for (const QAbstractButton* button : box.buttons()) record.buttons.push_back(Caption(*button));
                boxes.push_back(std::move(record));
                // Clicking the button takes the same path as a user's answer; accept() ends exec()
                // if the box has no such button.
                if (QAbstractButton* ok = box.button(QMessageBox::Ok))
                    ok->click();
                else
                    box.accept();
            });
        }
        box.exec();
    }

    // Sleeps until at least one event arrives, so a waiting loop does not spin. User input is
    // included, so a click or a close can run its handler while a frmMain command is still on the
    // stack.
    void DoEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

    void Build(SystemLookup lookup);
};

void QtFormWindow::Parts::Build(SystemLookup lookup) {
    const QScreen* screen = window.screen();
    const double dpiX = screen != nullptr ? screen->logicalDotsPerInchX() : 96.0;
    const double dpiY = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    // A twip is 1/1440 inch, so 1440 twips span 96 pixels at 96 dpi and 144 at 144 dpi. Each axis
    // uses its own dpi.
    const auto rect = [dpiX, dpiY](const layout::Control& c) {
        return QRect(layout::TwipsToPixels(c.left, dpiX), layout::TwipsToPixels(c.top, dpiY),
                     layout::TwipsToPixels(c.width, dpiX), layout::TwipsToPixels(c.height, dpiY));
    };

    const layout::Control& w = layout::kWindow;
    window.setObjectName(ToQString(w.name));
    window.setWindowTitle(ToQString(w.caption));
    const QFont windowFont = MakeFont(w.font);
    window.setFont(windowFont);
    designGeometry = rect(w);
    window.setGeometry(designGeometry);
    window.setFixedSize(designGeometry.size());

    std::map<layout::ControlId, QGroupBox*> frames;
    std::vector<std::pair<int, QWidget*>> tabStops;
    for (std::size_t place = 0; place < layout::kControls.size(); ++place) {
        const layout::Control& c = layout::kControls[place];
        QWidget* widget = nullptr;
        switch (c.kind) {
        case layout::ControlKind::Frame: {
            auto* frame = new QGroupBox(ToQString(c.caption), &window);
            // Keyed by the place in the table, so ControlId values must follow the table's order.
            frames[static_cast<layout::ControlId>(place)] = frame;
            widget = frame;
            break;
        }
        case layout::ControlKind::OptionButton: {
            const layout::ControlId groupId = layout::GroupAt(place);
            // at() throws if the frame has not been built yet, so a frame must precede its option
            // buttons in the table. As the parent, it also makes their coordinates relative to the
            // frame.
            QGroupBox* frame = frames.at(layout::FrameOf(groupId));
            auto* radio = new QRadioButton(ToQString(c.caption), frame);
            // A reference to the pointer, so the group created for the first button is stored in
            // the member and found by the next. A group other than OptionKBType lands in
            // osPlatformButtons.
            QButtonGroup*& group = groupId == layout::ControlId::OptionKBType ? kbTypeButtons : osPlatformButtons;
            if (group == nullptr) {
                group = new QButtonGroup(frame);
                group->setExclusive(true);
            }
            // The index becomes the button's id, which QtOptionGroup selects by and returns as its
            // value; its search for a tab stop counts ids up from 0.
            group->addButton(radio, c.index);
            radio->setChecked(c.initiallySelected);
            // Regular weight as the table has it, not the bold of the frame around it.
            radio->setFont(windowFont);
            radio->setObjectName(QStringLiteral("%1(%2)").arg(ToQString(c.name)).arg(c.index));
            widget = radio;
            break;
        }
        case layout::ControlKind::CommandButton: {
            auto* button = new QPushButton(ToQString(c.caption), &window);
            (place == layout::PlaceOf(layout::ControlId::Cmd_WriteConfiguration) ? writeButton : readButton) = button;
            button->setAutoDefault(false);
            widget = button;
            break;
        }
        case layout::ControlKind::TextBox:
            textMsg = new QPlainTextEdit(&window);
            textMsg->setReadOnly(true);
            // Must follow setReadOnly, which resets these flags to mouse selection only.
            textMsg->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            textMsg->setFocusPolicy(Qt::StrongFocus);
            textMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            textMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            textMsg->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            textMsg->setWordWrapMode(QTextOption::WordWrap);
            textMsg->setFont(windowFont);
            widget = textMsg;
            break;
        case layout::ControlKind::ListBox:
            logView = new LogListView(&window);
            logView->setModel(&logModel);
            // logMenu is still null here; the callbacks read it only when they run, after Build
            // has set it.
            logView->OnCopy([this] { logMenu->Run(LogCommand::Copy); });
            logView->OnContextMenu([this](const QPoint& at) { logMenu->Show(at); });
            widget = logView;
            break;
        case layout::ControlKind::Window:
            // Skips the shared steps below, which would dereference a null widget.
            continue;
        }
        // Option buttons already carry a name with their index, which this would overwrite with
        // the shared one.
        if (c.kind != layout::ControlKind::OptionButton) widget->setObjectName(ToQString(c.name));
        // An empty family leaves the inherited font, or the one set in the switch.
        if (!c.font.family.empty()) widget->setFont(MakeFont(c.font));
        widget->setGeometry(rect(c));
        // Has to run before the option groups are wrapped: their adapter takes Tab focus from
        // unselected buttons, which would then be missing from the chain when selected later.
        if (c.tabIndex >= 0 && (widget->focusPolicy() & Qt::TabFocus)) tabStops.emplace_back(c.tabIndex, widget);
    }
    std::sort(tabStops.begin(), tabStops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Links neighbours in ascending tabIndex: 2, 0, 1 becomes 0 to 1, then 1 to 2. With fewer than
    // two stops nothing is linked.
    for (std::size_t i = 1; i < tabStops.size(); ++i) QWidget::setTabOrder(tabStops[i - 1].second, tabStops[i].second);

    // The adapters keep references, so the table must have supplied both groups, both buttons, the
    // text box and the list.
    kbType = std::make_unique<QtOptionGroup>(*kbTypeButtons);
    osPlatform = std::make_unique<QtOptionGroup>(*osPlatformButtons);
    write = std::make_unique<QtCommandButton>(*writeButton);
    read = std::make_unique<QtCommandButton>(*readButton);
    text = std::make_unique<QtTextBox>(*textMsg);
    list = std::make_unique<QtListBox>(logModel, *logView);
    logMenu = std::make_unique<QtLogMenu>(window, logModel, *list, *this);
    // The form needs the timer, so the timer comes first; it starts disabled and cannot tick
    // before the form exists.
    timer = std::make_unique<QtDelayTimer>([this] { form->tmrDelay_Timer(); });
    form = std::make_unique<frmMain>(FormControls{*kbType, *osPlatform, *write, *read, *text, *list, *timer, *this},
                                     lookup);

    QObject::connect(writeButton, &QPushButton::clicked, &window, [this] { form->Cmd_WriteConfiguration_Click(); });
    QObject::connect(readButton, &QPushButton::clicked, &window, [this] { form->Cmd_ReadConfiguration_Click(); });
}

QtFormWindow::QtFormWindow(SystemLookup lookup, MessageBoxAnswer answer) : p_(std::make_unique<Parts>(*this, answer)) {
    p_->Build(lookup);
}

// The widgets are children of the window and go with it, after frmMain and the adapters.
QtFormWindow::~QtFormWindow() = default;

frmMain& QtFormWindow::Form() { return *p_->form; }
ListBox& QtFormWindow::lstResults() { return *p_->list; }
const LogListModel& QtFormWindow::LogLines() const { return p_->logModel; }
TextBox& QtFormWindow::Text_Msg() { return *p_->text; }
OptionGroup& QtFormWindow::Group(OptionGroupName group) {
    return group == OptionGroupName::OptionKBType ? *p_->kbType : *p_->osPlatform;
}
QtDelayTimer& QtFormWindow::tmrDelay() { return *p_->timer; }
QAbstractButton& QtFormWindow::WriteButton() { return *p_->writeButton; }
QAbstractButton& QtFormWindow::ReadButton() { return *p_->readButton; }
// Stays empty when the user answers the boxes, since only AtOnce records them.
const std::vector<MessageBoxRecord>& QtFormWindow::MessageBoxes() const { return p_->boxes; }
void QtFormWindow::OnSaveLogPrompt(std::function<std::optional<QString>()> prompt) {
    // An empty function brings the file dialog back.
    p_->logMenu->OnSavePrompt(std::move(prompt));
}

// Unload never cancels the close. A command waiting in SettleDelay sees Unloaded() and stops;
// the widgets stay until the window object itself goes, after that command has returned.
void QtFormWindow::closeEvent(QCloseEvent* event) {
    // Closing only hides the window, so it can be closed again; the check keeps a second close
    // from unloading the form twice.
    if (!p_->form->Unloaded()) p_->form->Form_Unload();
    event->accept();
}

}  // namespace tessarin
