/*
 * Shows a bench run in a Qt window and lets the user start and stop it. Start creates the BenchRun
 * and an empty board; from then on the engine's thread calls DrainSoon, which touches no widget
 * and only posts an event to the window. Drain, on the window's thread, takes what is queued,
 * applies it to board_ and redraws through Refresh. A non-null run_ means a run is under way: Stop
 * and closing only ask it to end, and Ended lets go of it once its last event has been drained.
 */
#include "app/bench/qt/bench_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/qt/qt_session.h"
#include "config/protocol_facts.h"

namespace tessarin::bench {
namespace {

// The length is passed along because a string_view need not end in a null.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont Sized(const QFont& base, double factor, bool bold = false) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

struct Look {
    const char* background;
    const char* foreground;
    QStyle::StandardPixmap icon;
};

// Colour is never the only sign: each state has its word and its icon too.
Look LookOf(UnitState state) {
    switch (state) {
    case UnitState::Waiting:
        return {"#e0e0e0", "#000000", QStyle::SP_MessageBoxInformation};
    case UnitState::Reading:
    case UnitState::Writing:
    case UnitState::Checking:
        return {"#bbdefb", "#000000", QStyle::SP_BrowserReload};
    case UnitState::Ok:
        return {"#1b5e20", "#ffffff", QStyle::SP_DialogApplyButton};
    case UnitState::Fail:
        return {"#b71c1c", "#ffffff", QStyle::SP_MessageBoxCritical};
    case UnitState::Unplugged:
        return {"#ffb300", "#000000", QStyle::SP_MessageBoxWarning};
    }
    return {"#ffffff", "#000000", QStyle::SP_MessageBoxInformation};
}

// Plain text is set because a QLabel otherwise guesses the format, and a serial number or reason
// that looks like markup would be rendered as such.
QLabel* Label(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

QtTile::QtTile(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    const QFont base = font();
    icon_ = new QLabel(this);
    state_ = Label(this, Sized(base, 1.4, true));
    serial_ = Label(this, Sized(base, 1.7, true));
    place_ = Label(this, Sized(base, 0.9));
    config_ = Label(this, Sized(base, 0.9));
    reason_ = Label(this, Sized(base, 0.9, true));
    remedy_ = Label(this, Sized(base, 0.9));
    // Wrapped within the tile's width, whole: read at 2 m, not on hover. They do not widen it.
    for (QLabel* label : {config_, reason_, remedy_}) {
        // With the width ignored, these texts do not count in the tile's minimum width, which
        // PlaceTiles uses to choose the number of columns. The serial number is left out of this
        // loop, so it does count.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setWordWrap(true);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(icon_);
    top->addWidget(state_, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(2);
    column->addLayout(top);
    column->addWidget(serial_);
    column->addWidget(place_);
    column->addWidget(config_);
    column->addWidget(reason_);
    column->addWidget(remedy_);
    // Takes the spare height, so the lines stay together at the top when a neighbour in the row is
    // taller.
    column->addStretch(1);
}

// Called for each tile at each Refresh, so it sets every text anew and nothing of the unit before
// remains.
void QtTile::Show(const Tile& tile) {
    // A style sheet is parsed anew when set: only when the state changes.
    if (shown_ != tile.state) {
        shown_ = tile.state;
        const Look look = LookOf(tile.state);
        setStyleSheet(QStringLiteral("QFrame { background: %1; color: %2; }")
                          .arg(QLatin1String(look.background), QLatin1String(look.foreground)));
        // The icon is made as high as a line of the state's word beside it.
        const int side = state_->fontMetrics().height();
        icon_->setPixmap(style()->standardIcon(look.icon).pixmap(side, side));
    }
    state_->setText(Text(StateWord(tile.state)));
    // A tile keyed by serial number or path has no port; its line is then empty and hidden below.
    place_->setText(tile.port.empty() ? QString() : QStringLiteral("port ") + Text(tile.port));
    serial_->setText(tile.serial.empty() ? QStringLiteral("(no serial)") : Text(tile.serial));
    // What it holds now first, then what it held.
    QString config = Text(tile.after.empty() ? tile.before : tile.after);
    // The old value is added only when both are known and differ: 0x45 changed to 0x46 reads as
    // the new text, then ", was" and the old one, while an unchanged unit shows a single text.
    if (!tile.after.empty() && !tile.before.empty() && tile.after != tile.before)
        config += QStringLiteral(", was ") + Text(tile.before);
    config_->setText(config);
    reason_->setText(Text(tile.reason));
    remedy_->setText(Text(tile.remedy));
    // A line with nothing to say takes no room from the wrapped ones.
    for (QLabel* label : {place_, config_, reason_, remedy_}) label->setVisible(!label->text().isEmpty());
    QString hover = Text(tile.path) + QStringLiteral("\n") + config;
    if (!tile.detail.empty()) hover += QStringLiteral("\n") + Text(tile.detail);
    if (!tile.remedy.empty()) hover += QStringLiteral("\n") + Text(tile.remedy);
    setToolTip(hover);
}

QtBenchWindow::QtBenchWindow(SystemLookup lookup, const QString& recordFolder) : lookup_(lookup) {
    setWindowTitle(QStringLiteral("Tessarin Bench"));
    const QFont base = font();

    model_ = new QComboBox(this);
    // Start passes the chosen row on as the model's index, so the rows must keep the order of
    // kModels with none left out; the same holds for the hosts below.
    for (const NamedCode& model : kModels) model_->addItem(Text(model.name));
    host_ = new QComboBox(this);
    for (const NamedCode& host : kHostSystems) host_->addItem(Text(host.name));
    box_ = new QSpinBox(this);
    box_->setRange(0, 100000);
    // Shown in place of the minimum, 0, which Start takes as no box size.
    box_->setSpecialValueText(QStringLiteral("none"));
    record_ = new QLineEdit(this);
    record_->setText(QDir(recordFolder).filePath(Text(DefaultRecordName(std::chrono::system_clock::now()))));
    choose_ = new QPushButton(QStringLiteral("Choos&e..."), this);
    start_ = new QPushButton(QStringLiteral("&Start"), this);
    stop_ = new QPushButton(QStringLiteral("S&top"), this);
    stop_->setEnabled(false);
    for (QPushButton* button : {start_, stop_}) button->setFont(Sized(base, 1.3, true));
    sound_ = new QCheckBox(QStringLiteral("S&ound on FAIL"), this);
    sound_->setChecked(true);

    // The buddy is what makes the label's underlined letter move the focus to the field.
    auto labelFor = [this](const QString& text, QWidget* buddy) {
        auto* label = new QLabel(text, this);
        label->setBuddy(buddy);
        return label;
    };
    auto* settings = new QHBoxLayout;
    settings->addWidget(labelFor(QStringLiteral("&Model"), model_));
    settings->addWidget(model_);
    settings->addWidget(labelFor(QStringLiteral("&Host"), host_));
    settings->addWidget(host_);
    settings->addWidget(labelFor(QStringLiteral("&Box size"), box_));
    settings->addWidget(box_);
    settings->addWidget(labelFor(QStringLiteral("&Record file"), record_));
    settings->addWidget(record_, 1);
    settings->addWidget(choose_);

    tally_ = Label(this, Sized(base, 1.8, true));
    left_ = Label(this, Sized(base, 1.4));
    elapsedLabel_ = Label(this, Sized(base, 1.4));
    auto* controls = new QHBoxLayout;
    controls->addWidget(start_);
    controls->addWidget(stop_);
    controls->addWidget(sound_);
    controls->addStretch(1);
    controls->addWidget(tally_);
    controls->addSpacing(16);
    controls->addWidget(left_);
    controls->addSpacing(16);
    controls->addWidget(elapsedLabel_);

    message_ = Label(this, base);
    message_->setWordWrap(true);
    message_->hide();

    area_ = new QScrollArea(this);
    // The grid follows the width of the view, which lets the column stretches in PlaceTiles share
    // it out.
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    grid_ = new QWidget(area_);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setSpacing(6);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    area_->setWidget(grid_);

    failed_ = new QPlainTextEdit(this);
    failed_->setReadOnly(true);
    // Tab leaves the list for the next widget, so the window can be worked by keyboard.
    failed_->setTabChangesFocus(true);
    failed_->setFont(Sized(base, 1.2));
    failed_->setFixedHeight(failed_->fontMetrics().lineSpacing() * 2 + 12);
    copy_ = new QPushButton(QStringLiteral("&Copy failed list"), this);
    auto* failedRow = new QHBoxLayout;
    failedRow->addWidget(labelFor(QStringLiteral("&Failed units"), failed_));
    failedRow->addWidget(failed_, 1);
    failedRow->addWidget(copy_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(settings);
    layout->addLayout(controls);
    layout->addWidget(message_);
    layout->addWidget(area_, 1);
    layout->addLayout(failedRow);

    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    // The timer only redraws. The time is measured from started_, so late ticks add no error.
    connect(clock_, &QTimer::timeout, this, [this] { ShowElapsed(); });
    connect(start_, &QPushButton::clicked, this, [this] { Start(); });
    connect(stop_, &QPushButton::clicked, this, [this] { Stop(); });
    connect(copy_, &QPushButton::clicked, this, [this] { CopyFailed(); });
    connect(choose_, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Record file"), record_->text(),
                                                          QStringLiteral("CSV files (*.csv)"), nullptr,
                                                          QFileDialog::DontConfirmOverwrite);
        // Cancelling the dialog gives an empty name, and the path stays as it was.
        if (!file.isEmpty()) record_->setText(file);
    });
    Refresh();
    // Keyboard first: Space starts, and the focus then moves to Stop and back.
    start_->setFocus();
}

// The engine's thread may call DrainSoon on this window until the join inside returns, so the run
// must go while the members are still alive.
QtBenchWindow::~QtBenchWindow() {
    // Stops the run and waits for the keyboards in progress before the window goes.
    run_.reset();
}

// With a run under way the close is refused and remembered in closing_; Ended then calls close()
// again, and that time run_ is null and the close is accepted.
void QtBenchWindow::closeEvent(QCloseEvent* event) {
    // A transfer in progress may take seconds (a silent keyboard): the window stays, its
    // events handled, and closes once the run has ended.
    if (run_) {
        closing_ = true;
        Stop();
        // Said after Stop, whose own message it replaces.
        Say(QStringLiteral("Finishing the keyboards in progress, then closing..."));
        event->ignore();
        return;
    }
    event->accept();
}

void QtBenchWindow::Say(const QString& text) {
    // Shown only when there is something to say: the tiles get the room otherwise.
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
}

// Start and Stop are enabled in turn. Stop() also disables its button, so both are off until the
// run has ended.
void QtBenchWindow::SetEditable(bool editable) {
    for (QWidget* widget : std::initializer_list<QWidget*>{model_, host_, box_, record_, choose_, start_})
        widget->setEnabled(editable);
    stop_->setEnabled(!editable);
}

void QtBenchWindow::Start() {
    if (run_) return;
    BenchSettings settings;
    settings.model = model_->currentIndex();
    settings.host = host_->currentIndex();
    settings.recordFile = record_->text().toStdString();
    // The day's record in a documents folder that does not exist yet: it is made.
    QDir().mkpath(QFileInfo(record_->text()).absolutePath());
    std::string why;
    // The callback runs on the engine's thread and so does no more than call DrainSoon. A refused
    // record returns before the board is touched, leaving the last run's tiles and tally in view.
    run_ = BenchRun::Start(
        settings, lookup_, [this](const BenchEvent&) { DrainSoon(); }, why);
    if (!run_) {
        Say(QStringLiteral("cannot open the record file ") + record_->text() + QStringLiteral(": ") + Text(why));
        return;
    }
    // The engine may have queued events already, but Drain runs only after this method returns to
    // the event loop, so none of them lands on the old board.
    board_ = BenchBoard(box_->value() > 0 ? std::optional<int>(box_->value()) : std::nullopt);
    // The new board is empty, and Refresh reads a board tile for each widget here: tiles_ must
    // never be longer than the board's list. Deleting a tile also takes it out of the layout.
    for (QtTile* tile : tiles_) delete tile;
    tiles_.clear();
    // PlaceTiles works out at least one column, so zero forces a new layout.
    columns_ = 0;
    started_ = std::chrono::steady_clock::now();
    elapsed_ = {};
    Say(QString());
    listingShown_.clear();
    SetEditable(false);
    // Comes after SetEditable, since a disabled button cannot take the focus.
    stop_->setFocus();
    clock_->start();
    Refresh();
}

// Does not wait: run_ stays set, and events keep coming in, until Ended is drained.
void QtBenchWindow::Stop() {
    if (!run_) return;
    run_->Stop();
    stop_->setEnabled(false);
    Say(QStringLiteral("Stopping after the keyboards in progress..."));
}

void QtBenchWindow::CopyFailed() { QGuiApplication::clipboard()->setText(Text(board_.FailedListText())); }

void QtBenchWindow::DrainSoon() {
    // From the engine's thread: one queued call at a time, run on the window's thread.
    if (drainDue_.exchange(true)) return;
    // Qt's event queue owns the event and frees it once delivered, or with the window.
    QCoreApplication::postEvent(this, new QEvent(DrainEventType()));
}

void QtBenchWindow::Drain() {
    // Cleared before the queue is taken. An event queued later then posts a new call; cleared
    // afterwards, an event that came between the two could wait unseen. At worst a Drain finds an
    // empty queue.
    drainDue_.store(false);
    // A call posted before the run ended may be delivered after run_ was let go.
    if (!run_) return;
    bool ended = false;
    for (const BenchEvent& event : run_->Take()) {
        board_.Apply(event);
        // Only noted here, since Ended destroys the run; the rest of the batch is applied first.
        ended = ended || event.kind == BenchEvent::Kind::Ended;
    }
    // The failures are taken even with the sound off, so ticking the box later does not beep for
    // old ones.
    for (int n = board_.TakeNewFailures(); n > 0 && sound_->isChecked(); --n) QApplication::beep();
    // Before Refresh, so that a record problem, which Refresh says again each time, is not hidden
    // by the message about the end.
    if (ended) Ended();
    Refresh();
}

void QtBenchWindow::Ended() {
    // Joins the engine's thread. Ended is the last event it posts, so there is little left to wait
    // for.
    run_.reset();
    clock_->stop();
    // Kept so that ShowElapsed goes on showing the run's length once run_ is null.
    elapsed_ = std::chrono::steady_clock::now() - started_;
    if (closing_) {
        close();
        return;
    }
    SetEditable(true);
    start_->setFocus();
    Say(board_.EndText().empty() ? QStringLiteral("Stopped. Record: ") + record_->text() : Text(board_.EndText()));
}

void QtBenchWindow::ShowElapsed() {
    const auto elapsed = run_ ? std::chrono::steady_clock::now() - started_ : elapsed_;
    elapsedLabel_->setText(Text(ElapsedText(elapsed)));
}

void QtBenchWindow::Refresh() {
    tally_->setText(Text(board_.TallyText()));
    left_->setText(board_.Left() ? QString::number(*board_.Left()) + QStringLiteral(" left") : QString());
    ShowElapsed();
    // Takes precedence over the listing's message and is repeated at each Refresh, replacing what
    // was said in between.
    if (!board_.RecordProblem().empty()) {
        Say(QStringLiteral("the record could not be written to ") + record_->text() + QStringLiteral(": ") +
            Text(board_.RecordProblem()));
    } else if (run_ && Text(board_.ListingProblem()) != listingShown_) {
        // A listing that failed during the run, said until a search finds a keyboard again.
        if (!board_.ListingProblem().empty() || message_->text() == listingShown_) Say(Text(board_.ListingProblem()));
        // Remembers the text last shown for the listing. When the problem is over, the line is
        // emptied only if it still holds that text, so a newer message such as the one from Stop
        // stays.
        listingShown_ = Text(board_.ListingProblem());
    }
    while (tiles_.size() < board_.Tiles().size()) tiles_.push_back(new QtTile(grid_));
    for (std::size_t i = 0; i < tiles_.size(); ++i) tiles_[i]->Show(board_.Tiles()[i]);
    PlaceTiles();
    failed_->setPlainText(Text(board_.FailedListText()));
    copy_->setEnabled(!board_.FailedUnits().empty());
}

void QtBenchWindow::PlaceTiles() {
    // As many columns as tiles fit at the width their texts need, the serial number's in its
    // large type above all; the tiles share the width that is left.
    int tileWidth = 160;
    for (QtTile* tile : tiles_) tileWidth = std::max(tileWidth, tile->minimumSizeHint().width());
    const int spacing = gridLayout_->spacing();
    // A row of n tiles has n - 1 gaps, hence the spacing added to the width. With a view of 990,
    // tiles of 160 and gaps of 6, 996 / 166 gives 6 columns, which fill it exactly; without the
    // addition it would be 5.
    const int columns = std::max(1, (area_->viewport()->width() + spacing) / (tileWidth + spacing));
    int placed = 0;
    // A new tile is not in the layout yet, so the counts differ and the tiles are laid out again
    // even if the columns stay the same.
    for (QtTile* tile : tiles_) placed += gridLayout_->indexOf(tile) >= 0 ? 1 : 0;
    if (columns == columns_ && placed == static_cast<int>(tiles_.size())) return;
    columns_ = columns;
    for (QtTile* tile : tiles_) gridLayout_->removeWidget(tile);
    // A QGridLayout does not give up columns it once had. Going from 6 to 4, columns 4 and 5 get
    // stretch 0, or they would keep a share of the width while empty.
    for (int c = 0; c < std::max(columns, gridLayout_->columnCount()); ++c)
        gridLayout_->setColumnStretch(c, c < columns ? 1 : 0);
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        // Filled row by row in the board's order: with 3 columns, tile 7 goes to row 2, column 1.
        gridLayout_->addWidget(tiles_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        // A child made after its parent was shown stays hidden until it is shown itself.
        tiles_[i]->show();
    }
}

QEvent::Type QtBenchWindow::DrainEventType() {
    // Registered once, at the first call; the initialisation of a local static is thread-safe,
    // which matters because DrainSoon gets here from the engine's thread.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool QtBenchWindow::event(QEvent* event) {
    if (event->type() != DrainEventType()) return QWidget::event(event);
    Drain();
    return true;
}

void QtBenchWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Makes PlaceTiles lay out again even when the number of columns comes out the same.
    columns_ = 0;
    PlaceTiles();
}

int RunQtBenchWindow(int& argc, char** argv, SystemLookup lookup) {
    // Asked before the QApplication is made, because its constructor ends the program when it
    // cannot reach a display.
    if (!QtDisplayAvailable(argc, argv)) return 1;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath();
    // Declared after the application, so it is destroyed first, as Qt requires of widgets.
    QtBenchWindow window(lookup, documents);
    window.showMaximized();
    return QApplication::exec();
}

}  // namespace tessarin::bench
