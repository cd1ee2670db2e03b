// The bench window in Win32: the same BenchBoard as the Qt window, drawn with the system's own
// controls and a painted pane of tiles. The run is watch's engine (bench_run.h) on a thread of
// its own, whose events reach the window as a posted message.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/bench/bench_board.h"
#include "app/bench/bench_run.h"

namespace tessarin::bench {

class Win32BenchWindow {
public:
    // `recordFolder`: where the day's record goes unless another file is chosen.
    Win32BenchWindow(SystemLookup lookup, std::wstring recordFolder);
    ~Win32BenchWindow();
    Win32BenchWindow(const Win32BenchWindow&) = delete;
    Win32BenchWindow& operator=(const Win32BenchWindow&) = delete;

    // Creates the window, shown with `show`; false when the system refused.
    bool Create(int show);
    HWND Window() const { return hwnd_; }
    HWND StartButton() const { return start_; }
    HWND StopButton() const { return stop_; }
    HWND CopyButton() const { return copy_; }
    HWND RecordEdit() const { return record_; }
    HWND MessageLabel() const { return message_; }
    const BenchBoard& Board() const { return board_; }
    bool Running() const { return run_ != nullptr; }
    // Where each tile is drawn, in the client area, in the board's order.
    const std::vector<RECT>& TileRects() const { return tileRects_; }
    // Where each tile's text ended when it was last painted, its wrapped lines whole.
    const std::vector<int>& TextBottoms() const { return textBottoms_; }

    // Until the window is gone, with the dialog keys (Tab, mnemonics, Space) of its controls.
    void RunUntilGone();
    // Handles what is waiting, as the message loop does, without waiting (for tests).
    void PumpPending();

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);
    void MakeControls();
    void Layout();
    void Start();
    void Stop();
    void CopyFailed();
    void ChooseRecord();
    void Drain();
    void Refresh();
    void SetEditable(bool editable);
    void Say(const std::wstring& text);
    void PaintTiles(HDC dc);
    enum class TileFont { Large, Larger, Small, SmallBold };
    struct TileLine {
        TileFont font;
        std::wstring text;
        int indent;
        bool wrap;
    };
    static std::vector<TileLine> LinesOf(const Tile& tile, int stateIndent);
    HFONT FontOf(TileFont font) const;
    // The tiles' height: that of the one whose lines need the most, at the tiles' width.
    int TileHeight(HDC dc) const;
    // The height a tile's lines take at `width`, wrapped lines whole.
    int TileTextHeight(HDC dc, const Tile& tile, int width) const;

    SystemLookup lookup_;
    std::wstring recordFolder_;
    BenchBoard board_;
    std::unique_ptr<BenchRun> run_;
    std::atomic<bool> drainDue_{false};
    bool closing_ = false;       // closed while running: goes once the run has ended
    std::wstring listingShown_;  // the failed listing the message shows, while it lasts
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::duration elapsed_{};

    HWND hwnd_ = nullptr;
    HWND model_ = nullptr, host_ = nullptr, box_ = nullptr, record_ = nullptr, choose_ = nullptr;
    HWND start_ = nullptr, stop_ = nullptr, sound_ = nullptr;
    HWND tally_ = nullptr, left_ = nullptr, elapsedText_ = nullptr, message_ = nullptr;
    HWND failed_ = nullptr, copy_ = nullptr;
    std::vector<HWND> labels_;
    HWND focus_ = nullptr;  // the control to give the focus back to
    HFONT font_ = nullptr, large_ = nullptr, larger_ = nullptr, small_ = nullptr, smallBold_ = nullptr;
    RECT tileArea_{};
    std::vector<RECT> tileRects_;
    std::vector<int> textBottoms_;
    int shared_ = 0;  // the tiles' width
    int tileHeight_ = 0;
};

// The bench window until it is closed.
int RunWin32BenchWindow(SystemLookup lookup);

}  // namespace tessarin::bench
