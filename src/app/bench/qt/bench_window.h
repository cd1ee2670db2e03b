// The bench window in Qt: model and host, the box size and the record file, Start and Stop,
// then a tile per place in plug order, the box's tally, the elapsed time and the failed units.
// Everything it shows comes from BenchBoard; the run is watch's engine (bench_run.h).
#pragma once

#include <QEvent>
#include <QFrame>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/bench/bench_board.h"
#include "app/bench/bench_run.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace tessarin::bench {

// One place's tile: the state as an icon, a word and a colour, the serial number in large
// type, the place, the configuration before and after, a FAIL's reason and its remedy.
class QtTile final : public QFrame {
public:
    explicit QtTile(QWidget* parent);
    void Show(const Tile& tile);
    // The labels whose text must show whole.
    std::vector<QLabel*> Labels() const { return {icon_, state_, serial_, place_, config_, reason_, remedy_}; }

private:
    QLabel* icon_;
    QLabel* state_;
    QLabel* serial_;
    QLabel* place_;
    QLabel* config_;
    QLabel* reason_;
    QLabel* remedy_;
    std::optional<UnitState> shown_;
};

class QtBenchWindow final : public QWidget {
public:
    // `recordFolder`: where the day's record goes unless another file is chosen.
    QtBenchWindow(SystemLookup lookup, const QString& recordFolder);
    ~QtBenchWindow() override;

    const BenchBoard& Board() const { return board_; }
    bool Running() const { return run_ != nullptr; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* StopButton() const { return stop_; }
    QPushButton* CopyButton() const { return copy_; }
    QLineEdit* RecordEdit() const { return record_; }
    QLabel* MessageLabel() const { return message_; }
    QScrollArea* TileArea() const { return area_; }
    const std::vector<QtTile*>& TileWidgets() const { return tiles_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Start();
    void Stop();
    void CopyFailed();
    static QEvent::Type DrainEventType();
    void DrainSoon();
    void Drain();
    void Ended();
    void Refresh();
    void ShowElapsed();
    void PlaceTiles();
    void SetEditable(bool editable);
    void Say(const QString& text);

    SystemLookup lookup_;
    BenchBoard board_;
    std::unique_ptr<BenchRun> run_;
    std::atomic<bool> drainDue_{false};
    bool closing_ = false;  // closed while running: goes once the run has ended
    QString listingShown_;  // the failed listing the message shows, while it lasts
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::duration elapsed_{};

    QComboBox* model_;
    QComboBox* host_;
    QSpinBox* box_;
    QLineEdit* record_;
    QPushButton* choose_;
    QPushButton* start_;
    QPushButton* stop_;
    QCheckBox* sound_;
    QLabel* tally_;
    QLabel* left_;
    QLabel* elapsedLabel_;
    QLabel* message_;
    QScrollArea* area_;
    QWidget* grid_;
    QGridLayout* gridLayout_;
    std::vector<QtTile*> tiles_;
    int columns_ = 0;
    QPlainTextEdit* failed_;
    QPushButton* copy_;
    QTimer* clock_;
};

// The bench window until it is closed; one line and status 1 without a display.
int RunQtBenchWindow(int& argc, char** argv, SystemLookup lookup);

}  // namespace tessarin::bench
