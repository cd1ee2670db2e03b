// QtToolkit, the scripted FormSession over a real Qt window, and RunQtWindow.
#include "app/qt/qt_session.h"

#include <QFileInfo>
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "app/qt/qt_form_window.h"
#include "device/target_identity.h"

namespace tessarin {
namespace {

bool Set(const char* name) { return !qEnvironmentVariableIsEmpty(name); }

// A local X display (":N" or ":N.S") whose server socket is gone: Qt would abort on it.
bool LocalXServerMissing() {
    const QByteArray display = qgetenv("DISPLAY");
    if (!display.startsWith(':')) return false;
    const QByteArray number = display.mid(1).split('.').value(0);
    bool numeric = false;
    number.toUInt(&numeric);
    return numeric && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + QString::fromLatin1(number));
}

// The user has a display that answers, or has named the platform Qt is to use.
bool PlatformAvailable() {
    if (Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY")) return true;
    return Set("DISPLAY") && !LocalXServerMissing();
}

class QtSession final : public FormSession {
public:
    explicit QtSession(SystemLookup lookup)
        : window_(std::make_unique<QtFormWindow>(lookup, QtFormWindow::MessageBoxAnswer::AtOnce)) {}

    void Load() override { window_->Form().Form_Load(); }
    // click() does nothing on a disabled button, as a user's click would.
    void ClickWrite() override {
        if (!window_->Form().Unloaded()) window_->WriteButton().click();
    }
    void ClickRead() override {
        if (!window_->Form().Unloaded()) window_->ReadButton().click();
    }
    void SelectOption(OptionGroupName group, int index) override { window_->Group(group).Select(index); }
    void Close() override { window_->close(); }

    void OnTimerArmed(std::function<void(int)> hook) override {
        arms_ = 0;
        if (!hook) {
            window_->tmrDelay().SetArmedHook({});
            return;
        }
        window_->tmrDelay().SetArmedHook([this, hook = std::move(hook)] {
            const int count = ++arms_;
            // Posted, so that it runs as a window event inside the wait that just began.
            QTimer::singleShot(0, window_.get(), [hook, count] { hook(count); });
        });
    }

    std::vector<MessageBoxRecord> MessageBoxes() const override { return window_->MessageBoxes(); }
    std::vector<std::string> LogLines() const override { return window_->LogLines().Lines(); }
    int SelectedLogIndex() const override { return window_->lstResults().ListIndex(); }
    std::string TextMsg() const override { return window_->Text_Msg().Text(); }
    int Selection(OptionGroupName group) const override { return window_->Group(group).Value(); }
    const frmMain& Form() const override { return window_->Form(); }

private:
    std::unique_ptr<QtFormWindow> window_;
    int arms_ = 0;
};

}  // namespace

QtToolkit::QtToolkit(int& argc, char** argv) {
    if (!PlatformAvailable()) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc, argv);
    // A scripted window that closes must not end the application the runner still uses.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtToolkit::~QtToolkit() = default;

std::unique_ptr<FormSession> QtToolkit::MakeSession(SystemLookup lookup) { return std::make_unique<QtSession>(lookup); }

bool QtDisplayAvailable(int argc, char** argv, const char* withoutDisplay) {
    if (PlatformAvailable()) return true;
    const QByteArray program =
        argc > 0 && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLocal8Bit() : "tessarin";
    std::fprintf(stderr,
                 "%s: no display to show the window on (DISPLAY names no running X server, WAYLAND_DISPLAY "
                 "is unset); this build looks for the keyboard with %s; %s\n",
                 program.constData(), TargetIdentityText().c_str(), withoutDisplay);
    return false;
}

int RunQtWindow(int& argc, char** argv, SystemLookup lookup, const char* withoutDisplay) {
    if (!QtDisplayAvailable(argc, argv, withoutDisplay)) return 1;
    QApplication app(argc, argv);
    // The program ends with its window, also when the close came during a settle delay.
    QApplication::setQuitOnLastWindowClosed(true);
    QtFormWindow window(lookup, QtFormWindow::MessageBoxAnswer::ByUser);
    window.Form().Form_Load();
    return QApplication::exec();
}

}  // namespace tessarin
