// Builds frmMain's widgets from the layout table at the screen's logical DPI and connects the
// Qt signals to frmMain's events. Message boxes and the wait of DoEvents live here too.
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

namespace tessarin {
namespace {

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont MakeFont(const layout::Font& font) {
    QFont f(ToQString(font.family));
    f.setPointSizeF(font.points);
    f.setBold(font.bold);
    return f;
}

std::string IconName(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::NoIcon: return "none";
        case QMessageBox::Information: return "information";
        case QMessageBox::Warning: return "warning";
        case QMessageBox::Critical: return "critical";
        case QMessageBox::Question: return "question";
    }
    return "unknown";
}

// A button's caption as the user reads it, without the mnemonic marker.
std::string Caption(const QAbstractButton& button) {
    QString text = button.text();
    text.remove(QLatin1Char('&'));
    return text.toStdString();
}

}  // namespace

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

    Parts(QtFormWindow& w, MessageBoxAnswer a) : window(w), answer(a) {}

    void Show() override {
        window.show();
        window.activateWindow();
        logView->setFocus(Qt::OtherFocusReason);
    }

    void ShowMessageBox(const std::string& title, const std::string& message) override {
        QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(message), QMessageBox::Ok, &window);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::WindowModal);
        if (answer == MessageBoxAnswer::AtOnce) {
            // Runs inside exec(), once the box is on screen: record what it really shows.
            QTimer::singleShot(0, &box, [this, &box] {
                MessageBoxRecord record{box.windowTitle().toStdString(), box.text().toStdString(), {},
                                        IconName(box.icon())};
                for (const QAbstractButton* button : box.buttons()) record.buttons.push_back(Caption(*button));
                boxes.push_back(std::move(record));
                if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->click();
                else box.accept();
            });
        }
        box.exec();
    }

    void DoEvents() override {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    void Build(SystemLookup lookup);
};

void QtFormWindow::Parts::Build(SystemLookup lookup) {
    const QScreen* screen = window.screen();
    const double dpiX = screen != nullptr ? screen->logicalDotsPerInchX() : 96.0;
    const double dpiY = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    const auto rect = [dpiX, dpiY](const layout::Control& c) {
        return QRect(layout::TwipsToPixels(c.left, dpiX), layout::TwipsToPixels(c.top, dpiY),
                     layout::TwipsToPixels(c.width, dpiX), layout::TwipsToPixels(c.height, dpiY));
    };

    const layout::Control& w = layout::kWindow;
    window.setObjectName(ToQString(w.name));
    window.setWindowTitle(ToQString(w.caption));
    const QFont windowFont = MakeFont(w.font);
    window.setFont(windowFont);
    window.setGeometry(rect(w));
    window.setFixedSize(rect(w).size());

    std::map<std::string_view, QGroupBox*> frames;
    std::vector<std::pair<int, QWidget*>> tabStops;
    for (const layout::Control& c : layout::kControls) {
        QWidget* widget = nullptr;
        switch (c.kind) {
            case layout::ControlKind::Frame: {
                auto* frame = new QGroupBox(ToQString(c.caption), &window);
                frames[c.name] = frame;
                widget = frame;
                break;
            }
            case layout::ControlKind::OptionButton: {
                QGroupBox* frame = frames.at(c.parent);
                auto* radio = new QRadioButton(ToQString(c.caption), frame);
                QButtonGroup*& group = c.name == "OptionKBType" ? kbTypeButtons : osPlatformButtons;
                if (group == nullptr) {
                    group = new QButtonGroup(frame);
                    group->setExclusive(true);
                }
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
                (c.name == "Cmd_WriteConfiguration" ? writeButton : readButton) = button;
                button->setAutoDefault(false);
                widget = button;
                break;
            }
            case layout::ControlKind::TextBox:
                textMsg = new QPlainTextEdit(&window);
                textMsg->setReadOnly(true);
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
                widget = logView;
                break;
            case layout::ControlKind::Window: continue;
        }
        if (c.kind != layout::ControlKind::OptionButton) widget->setObjectName(ToQString(c.name));
        if (!c.font.family.empty()) widget->setFont(MakeFont(c.font));
        widget->setGeometry(rect(c));
        if (c.tabIndex >= 0 && (widget->focusPolicy() & Qt::TabFocus)) tabStops.emplace_back(c.tabIndex, widget);
    }
    std::sort(tabStops.begin(), tabStops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabStops.size(); ++i) QWidget::setTabOrder(tabStops[i - 1].second, tabStops[i].second);

    kbType = std::make_unique<QtOptionGroup>(*kbTypeButtons);
    osPlatform = std::make_unique<QtOptionGroup>(*osPlatformButtons);
    write = std::make_unique<QtCommandButton>(*writeButton);
    read = std::make_unique<QtCommandButton>(*readButton);
    text = std::make_unique<QtTextBox>(*textMsg);
    list = std::make_unique<QtListBox>(logModel, *logView);
    timer = std::make_unique<QtDelayTimer>([this] { form->tmrDelay_Timer(); });
    form = std::make_unique<frmMain>(FormControls{*kbType, *osPlatform, *write, *read, *text, *list, *timer, *this},
                                     lookup);

    QObject::connect(writeButton, &QPushButton::clicked, &window, [this] { form->Cmd_WriteConfiguration_Click(); });
    QObject::connect(readButton, &QPushButton::clicked, &window, [this] { form->Cmd_ReadConfiguration_Click(); });
}

QtFormWindow::QtFormWindow(SystemLookup lookup, MessageBoxAnswer answer)
    : p_(std::make_unique<Parts>(*this, answer)) {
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
const std::vector<MessageBoxRecord>& QtFormWindow::MessageBoxes() const { return p_->boxes; }

// Unload never cancels the close. A command waiting in SettleDelay sees Unloaded() and stops;
// the widgets stay until the window object itself goes, after that command has returned.
void QtFormWindow::closeEvent(QCloseEvent* event) {
    if (!p_->form->Unloaded()) p_->form->Form_Unload();
    event->accept();
}

}  // namespace tessarin
