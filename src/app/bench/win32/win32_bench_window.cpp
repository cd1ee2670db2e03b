/*
 * Draws the bench window straight on the Win32 API and keeps it in step with a run that reports
 * from outside the message loop. Start hands the run a callback that posts one private message;
 * Drain, on the window's own thread, takes the waiting events, applies them to the board and calls
 * Refresh. Refresh rewrites the texts from the board and calls Layout when the tile grid no longer
 * fits it. Layout computes the tile rectangles that PaintTiles later draws. The run object lives
 * from a successful Start until Drain sees its Ended event, so a non-null run pointer is what
 * every handler takes to mean "running".
 */
#include "app/bench/win32/win32_bench_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>

#include "config/protocol_facts.h"
#include "text/unicode_text.h"

namespace tessarin::bench {
namespace {

constexpr wchar_t kClass[] = L"TessarinBenchWindow";
// In the range Windows leaves to applications, so no system message or standard control uses this
// number.
constexpr UINT kDrainMessage = WM_APP + 1;
constexpr UINT_PTR kClockTimer = 1;

// These arrive in the low word of WM_COMMAND. They start well above 1 and 2, the numbers
// IsDialogMessageW sends for Enter and Escape, so those keys are never mistaken for a button here.
enum ControlId : int {
    kModel = 100,
    kHost,
    kBox,
    kRecord,
    kChoose,
    kStart,
    kStop,
    kSound,
    kFailed,
    kCopy,
};

// The buffer has one place more than the text for the terminating zero, which GetWindowTextW
// writes but does not count. For "24" the length is 2, the buffer 3, and the final resize cuts it
// back to 2; an empty control gives an empty string.
std::wstring TextOf(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Lines as an edit control and the clipboard take them.
std::wstring WindowsLines(const std::string& text) {
    // Each line feed gets a carriage return before it, so "A\nB" becomes "A\r\nB".
    std::wstring lines;
    for (const wchar_t ch : WideFromUtf8(text)) {
        if (ch == L'\n') lines += L'\r';
        lines += ch;
    }
    return lines;
}

struct Look {
    COLORREF background;
    COLORREF foreground;
};

// Colour is never the only sign: each state has its word and its icon too.
Look LookOf(UnitState state) {
    // There is no default label, so a compiler can warn when a new state has no colours. The white
    // after the switch serves only a value outside the enumeration.
    switch (state) {
    case UnitState::Waiting:
        return {RGB(0xE0, 0xE0, 0xE0), RGB(0, 0, 0)};
    case UnitState::Reading:
    case UnitState::Writing:
    case UnitState::Checking:
        return {RGB(0xBB, 0xDE, 0xFB), RGB(0, 0, 0)};
    case UnitState::Ok:
        return {RGB(0x1B, 0x5E, 0x20), RGB(0xFF, 0xFF, 0xFF)};
    case UnitState::Fail:
        return {RGB(0xB7, 0x1C, 0x1C), RGB(0xFF, 0xFF, 0xFF)};
    case UnitState::Unplugged:
        return {RGB(0xFF, 0xB3, 0x00), RGB(0, 0, 0)};
    }
    return {RGB(0xFF, 0xFF, 0xFF), RGB(0, 0, 0)};
}

// The font that was selected before is put back, here and in TextWidth, so that measuring leaves
// the caller's device context unchanged and no font is still selected when it is deleted.
int LineHeight(HDC dc, HFONT font) {
    const HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    return metrics.tmHeight + metrics.tmExternalLeading;
}

int TextWidth(HDC dc, HFONT font, const std::wstring& text) {
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    return size.cx;
}

}  // namespace

Win32BenchWindow::Win32BenchWindow(SystemLookup lookup, std::wstring recordFolder)
    : lookup_(lookup), recordFolder_(std::move(recordFolder)) {}

Win32BenchWindow::~Win32BenchWindow() {
    // The run goes first, while the window and the flag its callback uses still exist. The fonts
    // go last, once no control can draw with them.
    run_.reset();
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    for (HFONT font : {font_, large_, larger_, small_, smallBold_})
        if (font != nullptr) DeleteObject(font);
}

// The order matters: the controls need the window, Layout measures their fonts and texts, and
// Refresh fills in the board's texts. All of it is done before the window shows. On false there is
// a window class but no window and no controls.
bool Win32BenchWindow::Create(int show) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // A window class takes a system colour as its index plus one, so that index 0 is not read as
    // no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);  // already registered by an earlier window: fine
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The last argument carries this object to WM_NCCREATE, where Procedure picks it up.
    // WS_CLIPCHILDREN keeps the erasing of the background off the controls, and the work area's
    // size is what the window returns to when it is no longer maximized.
    hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClass, L"Tessarin Bench", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            work.left, work.top, work.right - work.left, work.bottom - work.top, nullptr, nullptr,
                            instance, this);
    if (hwnd_ == nullptr) return false;
    MakeControls();
    Layout();
    Refresh();
    ShowWindow(hwnd_, show);
    UpdateWindow(hwnd_);
    // Keyboard first: Space starts, and the focus then moves to Stop and back.
    SetFocus(start_);
    return true;
}

// The object is stored with the window at WM_NCCREATE, but hwnd_ is set only when CreateWindowExW
// returns. Messages sent during creation, and those that follow WM_DESTROY, therefore fail the
// comparison and get the default handling, so Handle runs only while hwnd_ is valid.
LRESULT CALLBACK Win32BenchWindow::Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32BenchWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, message, w, l);
    return self->Handle(message, w, l);
}

LRESULT Win32BenchWindow::Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case kStart:
            Start();
            return 0;
        case kStop:
            Stop();
            return 0;
        case kCopy:
            CopyFailed();
            return 0;
        case kChoose:
            ChooseRecord();
            return 0;
        default:
            break;
        }
        break;
    case WM_ACTIVATE:
        // As a dialog does: the control that had the focus gets it back with the window.
        if (LOWORD(w) == WA_INACTIVE) {
            // Only a control of this window is remembered. When the window comes back and that
            // control has been disabled meanwhile, as Start is during a run, the focus goes to
            // Start if it is enabled and otherwise to Stop.
            if (const HWND focus = GetFocus(); focus != nullptr && IsChild(hwnd_, focus)) focus_ = focus;
        } else if (focus_ != nullptr && IsWindowEnabled(focus_)) {
            SetFocus(focus_);
        } else {
            SetFocus(IsWindowEnabled(start_) ? start_ : stop_);
        }
        return 0;
    case kDrainMessage:
        Drain();
        return 0;
    case WM_TIMER:
        // Nothing else moves the elapsed time on while the run has no news, so the timer refreshes
        // once a second.
        if (w == kClockTimer) Refresh();
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(hwnd_, &paint);
        PaintTiles(dc);
        EndPaint(hwnd_, &paint);
        return 0;
    }
    case WM_CLOSE:
        // A transfer in progress may take seconds (a silent keyboard): the window stays, its
        // messages handled, and goes once the run has ended.
        if (run_) {
            // Drain reads this flag when the run's Ended event arrives and destroys the window
            // then. Stop puts its own text in the message line, so the closing text has to be said
            // after it.
            closing_ = true;
            Stop();
            Say(L"Finishing the keyboards in progress, then closing...");
            return 0;
        }
        DestroyWindow(hwnd_);
        return 0;
    case WM_DESTROY:
        // This is how both message loops learn that they are done: they test hwnd_ and no quit
        // message is posted. It also keeps the destructor from destroying the window a second
        // time.
        hwnd_ = nullptr;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, message, w, l);
}

// The order of creation is the order Tab follows, and it ties each label to its control: Alt with
// a label's underlined letter moves the focus to the next control that can take it. A new control
// belongs where the user should reach it.
void Win32BenchWindow::MakeControls() {
    const HDC dc = GetDC(hwnd_);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(hwnd_, dc);
    auto font = [dpi](int points, bool bold) {
        // A negative height asks for the height of the characters without the internal leading. At
        // 96 dots per inch, 9 points give MulDiv(9, 96, 72) = 12, passed as -12.
        return CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
    };
    font_ = font(9, false);
    small_ = font(8, false);
    smallBold_ = font(8, true);
    large_ = font(13, true);
    larger_ = font(15, true);

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int id, HFONT withFont) {
        const HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, hwnd_,
                                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(withFont), FALSE);
        return control;
    };
    auto label = [&](const wchar_t* text) {
        // Layout finds the labels by their position here: 0 model, 1 host, 2 box size, 3 record
        // file, 4 failed units. A label added in between shifts the ones after it.
        labels_.push_back(make(L"STATIC", text, SS_LEFT | SS_CENTERIMAGE, -1, font_));
        return labels_.back();
    };
    label(L"&Model");
    model_ = make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, kModel, font_);
    for (const NamedCode& model : kModels)
        SendMessageW(model_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(model.name).c_str()));
    // A first entry is chosen at once, as for the host below. The lists are not sorted, so the
    // selected index is also the index into kModels or kHostSystems, and Start passes it on as it
    // is.
    SendMessageW(model_, CB_SETCURSEL, 0, 0);
    label(L"&Host");
    host_ = make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, kHost, font_);
    for (const NamedCode& host : kHostSystems)
        SendMessageW(host_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(host.name).c_str()));
    SendMessageW(host_, CB_SETCURSEL, 0, 0);
    label(L"&Box size");
    box_ = make(L"EDIT", L"", WS_BORDER | ES_NUMBER | WS_TABSTOP, kBox, font_);
    label(L"&Record file");
    // Without a folder the name stands alone, with no leading backslash that would point it at the
    // root of the drive.
    const std::wstring record = recordFolder_ + (recordFolder_.empty() ? L"" : L"\\") +
                                WideFromUtf8(DefaultRecordName(std::chrono::system_clock::now()));
    record_ = make(L"EDIT", record.c_str(), WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, kRecord, font_);
    choose_ = make(L"BUTTON", L"Choos&e...", BS_PUSHBUTTON | WS_TABSTOP, kChoose, font_);
    start_ = make(L"BUTTON", L"&Start", BS_PUSHBUTTON | WS_TABSTOP, kStart, large_);
    stop_ = make(L"BUTTON", L"S&top", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, kStop, large_);
    sound_ = make(L"BUTTON", L"S&ound on FAIL", BS_AUTOCHECKBOX | WS_TABSTOP, kSound, font_);
    SendMessageW(sound_, BM_SETCHECK, BST_CHECKED, 0);
    tally_ = make(L"STATIC", L"", SS_RIGHT | SS_CENTERIMAGE | SS_NOPREFIX, -1, larger_);
    left_ = make(L"STATIC", L"", SS_RIGHT | SS_CENTERIMAGE | SS_NOPREFIX, -1, large_);
    elapsedText_ = make(L"STATIC", L"", SS_RIGHT | SS_CENTERIMAGE | SS_NOPREFIX, -1, large_);
    message_ = make(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, -1, font_);
    label(L"&Failed units");
    // A list, not a multi-line edit: that would keep Tab from moving on.
    failed_ =
        make(L"LISTBOX", L"", WS_BORDER | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, kFailed, font_);
    copy_ = make(L"BUTTON", L"&Copy failed list", BS_PUSHBUTTON | WS_TABSTOP, kCopy, font_);
}

void Win32BenchWindow::Layout() {
    // WM_SIZE can arrive before the controls exist; there is nothing to place then.
    if (hwnd_ == nullptr || start_ == nullptr) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    const HDC dc = GetDC(hwnd_);
    const int line = LineHeight(dc, font_);
    const int big = LineHeight(dc, larger_);
    const int gap = line / 2;
    auto width = [&](HWND control, HFONT font) { return TextWidth(dc, font, TextOf(control)) + line; };
    const int right = client.right - gap;
    int x = gap;
    int y = gap;
    const int row = line + gap;
    // Places a control at x and y and moves x past it with a gap. The optional height is for the
    // combo boxes, whose window height includes the dropped-down list: eight rows, though only one
    // shows when closed.
    auto place = [&](HWND control, int w, int h, int height = 0) {
        MoveWindow(control, x, y, w, height ? height : h, TRUE);
        x += w + gap;
    };
    place(labels_[0], width(labels_[0], font_), row);
    place(model_, TextWidth(dc, font_, L"ZL-A1") + 3 * line, row, row * 8);
    place(labels_[1], width(labels_[1], font_), row);
    place(host_, TextWidth(dc, font_, L"Windows") + 3 * line, row, row * 8);
    place(labels_[2], width(labels_[2], font_), row);
    place(box_, TextWidth(dc, font_, L"00000") + line, row);
    place(labels_[3], width(labels_[3], font_), row);
    const int chooseWidth = width(choose_, font_);
    // The record file takes what the row has left after the Choose button, but never less than
    // eight line heights; in a narrow window the row then runs past the right edge.
    place(record_, std::max(line * 8, right - x - chooseWidth - gap), row);
    place(choose_, chooseWidth, row);

    x = gap;
    y += row + gap;
    const int controlsRow = big + gap;
    place(start_, width(start_, large_) + line, controlsRow);
    place(stop_, width(stop_, large_) + line, controlsRow);
    place(sound_, width(sound_, font_) + line, controlsRow);
    const int elapsedWidth = TextWidth(dc, large_, L"00:00:00") + line;
    const int leftWidth = TextWidth(dc, large_, L"00000 left") + line;
    const int tallyWidth = std::max(0, right - x - elapsedWidth - leftWidth - 2 * gap);
    place(tally_, tallyWidth, controlsRow);
    place(left_, leftWidth, controlsRow);
    place(elapsedText_, elapsedWidth, controlsRow);
    y += controlsRow + gap;

    // The message has a row only while it has text, and everything below moves up when it is
    // empty. That is why Say calls Layout after each change.
    const bool saying = GetWindowTextLengthW(message_) > 0;
    ShowWindow(message_, saying ? SW_SHOW : SW_HIDE);
    if (saying) {
        MoveWindow(message_, gap, y, right - gap, line, TRUE);
        y += line + gap;
    }

    // The failed list is measured from the bottom edge, so the tiles get all the height between it
    // and the rows above.
    const int failedHeight = 2 * line + gap;
    const int bottom = client.bottom - gap - failedHeight;
    x = gap;
    const int failedLabel = width(labels_[4], font_);
    MoveWindow(labels_[4], x, bottom, failedLabel, line + gap, TRUE);
    const int copyWidth = width(copy_, font_) + line;
    MoveWindow(failed_, x + failedLabel + gap, bottom, std::max(line, right - x - failedLabel - copyWidth - 3 * gap),
               failedHeight, TRUE);
    MoveWindow(copy_, right - copyWidth, bottom, copyWidth, line + gap, TRUE);

    tileArea_ = {gap, y, right, bottom - gap};
    // As many columns as tiles of the width a serial number in its large type needs.
    const int tileWidth = TextWidth(dc, larger_, L"SN-0000000000") + 2 * line;
    const int areaWidth = tileArea_.right - tileArea_.left;
    // The last column needs no gap after it, hence the added gap. With an area 1000 wide, a gap of
    // 7 and tiles of at least 190, 1007 / 197 gives 5 columns, and each gets (1000 - 28) / 5 =
    // 194. At least one column remains however narrow the area is.
    const int columns = std::max(1, (areaWidth + gap) / (tileWidth + gap));
    const int shared = (areaWidth - (columns - 1) * gap) / columns;
    // As tall as the tile whose wrapped lines need the most, a reason and remedy at least.
    shared_ = shared;
    // TileHeight wraps the texts at shared_, so the new width has to be stored before this call.
    const int tileHeight = TileHeight(dc);
    tileHeight_ = tileHeight;
    ReleaseDC(hwnd_, dc);
    tileRects_.clear();
    // Rectangle i belongs to tile i of the board, filled row by row: with 5 columns, tile 7 is in
    // column 2 of row 1, counted from 0. PaintTiles and Refresh rely on the same numbering.
    for (std::size_t i = 0; i < board_.Tiles().size(); ++i) {
        const int c = static_cast<int>(i) % columns;
        const int r = static_cast<int>(i) / columns;
        const int left = tileArea_.left + c * (shared + gap);
        const int top = tileArea_.top + r * (tileHeight + gap);
        tileRects_.push_back({left, top, left + shared, top + tileHeight});
    }
    InvalidateRect(hwnd_, &tileArea_, TRUE);
}

// Draws with the rectangles of the last Layout and changes no positions. The gap, the indent and
// the line heights here must stay the same as in TileTextHeight, or a tile's text would no longer
// fit the height worked out for it.
void Win32BenchWindow::PaintTiles(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    const int gap = LineHeight(dc, small_) / 2;
    textBottoms_.assign(tileRects_.size(), 0);
    for (std::size_t i = 0; i < tileRects_.size() && i < board_.Tiles().size(); ++i) {
        const Tile& tile = board_.Tiles()[i];
        const RECT& r = tileRects_[i];
        // The tiles run downwards row by row, so once one starts below the area all later ones do
        // too. Their entries in textBottoms_ stay 0.
        if (r.top >= tileArea_.bottom) break;
        textBottoms_[i] = r.top;
        const Look look = LookOf(tile.state);
        const HBRUSH brush = CreateSolidBrush(look.background);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        SetTextColor(dc, look.foreground);
        int y = r.top + gap;
        const int x = r.left + gap;
        const int stateHeight = LineHeight(dc, large_);
        // The icon: the system's for a failure, a warning, a pending state; a drawn tick for OK.
        if (tile.state == UnitState::Ok) {
            const HPEN pen = CreatePen(PS_SOLID, std::max(2, stateHeight / 8), look.foreground);
            const HGDIOBJ old = SelectObject(dc, pen);
            // The three corners scale with the text. At a height of 24 they lie at (4, 12), (9,
            // 18) and (20, 4) from the icon's corner, with a pen 3 wide.
            const POINT tick[] = {{x + stateHeight / 6, y + stateHeight / 2},
                                  {x + stateHeight / 2 - stateHeight / 8, y + stateHeight * 3 / 4},
                                  {x + stateHeight - stateHeight / 6, y + stateHeight / 5}};
            Polyline(dc, tick, 3);
            SelectObject(dc, old);
            DeleteObject(pen);
        } else {
            // IDI_ERROR, IDI_WARNING, IDI_INFORMATION by number: the build's headers are ANSI.
            const WORD which = tile.state == UnitState::Fail        ? 32513
                               : tile.state == UnitState::Unplugged ? 32515
                                                                    : 32516;
            // Icons loaded with a null instance are shared by the system, so they are not
            // destroyed here.
            DrawIconEx(dc, x, y, LoadIconW(nullptr, MAKEINTRESOURCEW(which)), stateHeight, stateHeight, 0, nullptr,
                       DI_NORMAL);
        }
        for (const TileLine& line : LinesOf(tile, stateHeight + gap)) {
            const HGDIOBJ old = SelectObject(dc, FontOf(line.font));
            RECT box{x + line.indent, y, r.right - gap, r.bottom};
            const UINT format = DT_NOPREFIX | (line.wrap ? DT_WORDBREAK : DT_SINGLELINE | DT_END_ELLIPSIS);
            // Measuring works on a copy because DT_CALCRECT also changes the right edge. Only the
            // bottom is taken over, so the text is drawn in the tile's full width and a long
            // single line ends in an ellipsis.
            RECT measured = box;
            DrawTextW(dc, line.text.c_str(), static_cast<int>(line.text.size()), &measured, format | DT_CALCRECT);
            box.bottom = std::max<LONG>(measured.bottom, y + LineHeight(dc, FontOf(line.font)));
            DrawTextW(dc, line.text.c_str(), static_cast<int>(line.text.size()), &box, format);
            SelectObject(dc, old);
            y = box.bottom;
        }
        textBottoms_[i] = y;
    }
}

std::vector<Win32BenchWindow::TileLine> Win32BenchWindow::LinesOf(const Tile& tile, int stateIndent) {
    // Shows the newest configuration known: before "A" and after "B" give "B, was A", while equal
    // values, or only one of them, give that value alone.
    std::wstring config = WideFromUtf8(tile.after.empty() ? tile.before : tile.after);
    if (!tile.after.empty() && !tile.before.empty() && tile.after != tile.before)
        config += L", was " + WideFromUtf8(tile.before);
    // The configuration and a FAIL's reason and remedy wrap within the tile, whole; a line
    // with nothing to say takes no room.
    std::vector<TileLine> lines{
        {TileFont::Large, WideFromUtf8(StateWord(tile.state)), stateIndent, false},
        {TileFont::Larger, tile.serial.empty() ? std::wstring(L"(no serial)") : WideFromUtf8(tile.serial), 0, false},
        {TileFont::Small, tile.port.empty() ? std::wstring() : L"port " + WideFromUtf8(tile.port), 0, false},
        {TileFont::Small, config, 0, true},
        {TileFont::SmallBold, WideFromUtf8(tile.reason), 0, true},
        {TileFont::Small, WideFromUtf8(tile.remedy), 0, true},
    };
    // The state and serial lines remain in any case a word is given, since a missing serial number
    // has its own text. The others drop out when empty, and the lines below move up.
    std::erase_if(lines, [](const TileLine& line) { return line.text.empty(); });
    return lines;
}

HFONT Win32BenchWindow::FontOf(TileFont font) const {
    switch (font) {
    case TileFont::Large:
        return large_;
    case TileFont::Larger:
        return larger_;
    case TileFont::SmallBold:
        return smallBold_;
    case TileFont::Small:
        break;
    }
    return small_;
}

int Win32BenchWindow::TileHeight(HDC dc) const {
    // The least height, so that tiles do not grow at the first short reason: state, serial number,
    // then small lines for port, configuration and remedy, a bold one for the reason, and one more
    // line for the margins. All tiles share the height of the tallest.
    int height = LineHeight(dc, large_) + LineHeight(dc, larger_) + LineHeight(dc, small_) * 3 +
                 LineHeight(dc, smallBold_) + LineHeight(dc, font_);
    for (const Tile& tile : board_.Tiles()) height = std::max(height, TileTextHeight(dc, tile, shared_));
    return height;
}

int Win32BenchWindow::TileTextHeight(HDC dc, const Tile& tile, int width) const {
    const int gap = LineHeight(dc, small_) / 2;
    int height = 2 * gap;
    for (const TileLine& line : LinesOf(tile, LineHeight(dc, large_) + gap)) {
        const HGDIOBJ old = SelectObject(dc, FontOf(line.font));
        // The same width PaintTiles leaves for the line: the tile less a gap on each side and the
        // indent. At least 1 is kept so that a very narrow tile still gives a valid rectangle.
        RECT box{0, 0, std::max(1, width - 2 * gap - line.indent), 0};
        const UINT format = DT_NOPREFIX | DT_CALCRECT | (line.wrap ? DT_WORDBREAK : DT_SINGLELINE);
        DrawTextW(dc, line.text.c_str(), static_cast<int>(line.text.size()), &box, format);
        height += std::max<int>(box.bottom, LineHeight(dc, FontOf(line.font)));
        SelectObject(dc, old);
    }
    return height;
}

void Win32BenchWindow::Say(const std::wstring& text) {
    SetWindowTextW(message_, text.c_str());
    Layout();
}

void Win32BenchWindow::SetEditable(bool editable) {
    // Start is among the controls locked during a run and Stop is its opposite. The sound box and
    // the failed list are left out, so they can be used at any time.
    for (HWND control : {model_, host_, box_, record_, choose_, start_}) EnableWindow(control, editable);
    EnableWindow(stop_, !editable);
}

void Win32BenchWindow::Start() {
    // The button is disabled during a run, but this also keeps any other call from replacing a run
    // in progress.
    if (run_) return;
    BenchSettings settings;
    settings.model = static_cast<int>(SendMessageW(model_, CB_GETCURSEL, 0, 0));
    settings.host = static_cast<int>(SendMessageW(host_, CB_GETCURSEL, 0, 0));
    const std::wstring record = TextOf(record_);
    settings.recordFile = Utf8FromWide(record);
    // The day's record in a documents folder that does not exist yet: it is made.
    if (const std::size_t slash = record.find_last_of(L"\\/"); slash != std::wstring::npos)
        SHCreateDirectoryExW(nullptr, record.substr(0, slash).c_str(), nullptr);
    // The callback gets its own copy of the handle, so it need not read hwnd_, which WM_DESTROY
    // clears.
    const HWND window = hwnd_;
    std::string why;
    // The callback only posts, and only if no drain is due yet, so a burst of events costs one
    // message. Drain cannot run before this method returns to the message loop, so events that
    // come early wait until run_ and the new board below are in place.
    run_ = BenchRun::Start(
        settings, lookup_,
        [this, window](const BenchEvent&) {
            if (!drainDue_.exchange(true)) PostMessageW(window, kDrainMessage, 0, 0);
        },
        why);
    // The controls were not locked yet and the board still holds the previous run's results, so
    // the user can correct the file name and press Start again.
    if (!run_) {
        Say(L"cannot open the record file " + record + L": " + WideFromUtf8(why));
        return;
    }
    const std::wstring box = TextOf(box_);
    // An empty field, a 0 or text that is not a number all mean that no box size is set.
    const int boxSize = box.empty() ? 0 : std::max(0, _wtoi(box.c_str()));
    board_ = BenchBoard(boxSize > 0 ? std::optional<int>(boxSize) : std::nullopt);
    started_ = std::chrono::steady_clock::now();
    elapsed_ = {};
    // This has to come before the focus moves, because a disabled button cannot take it and Stop
    // is disabled until here.
    SetEditable(false);
    SetFocus(stop_);
    SetTimer(hwnd_, kClockTimer, 1000, nullptr);
    // Refresh reports a record problem only when the message line is empty, so the last run's text
    // is cleared first, and with it the note of the last listing problem.
    Say(L"");
    listingShown_.clear();
    Refresh();
}

void Win32BenchWindow::Stop() {
    if (!run_) return;
    // This only asks. The run object stays until Drain sees the Ended event, so results of the
    // units in progress still reach the board.
    run_->Stop();
    EnableWindow(stop_, FALSE);
    Say(L"Stopping after the keyboards in progress...");
}

void Win32BenchWindow::CopyFailed() {
    const std::wstring text = WindowsLines(board_.FailedListText());
    // Another program may hold the clipboard; nothing is changed then.
    if (!OpenClipboard(hwnd_)) return;
    EmptyClipboard();
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes); memory != nullptr) {
        if (void* target = GlobalLock(memory); target != nullptr) {
            std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(target));
            GlobalUnlock(memory);
            // Once SetClipboardData succeeds the system owns the memory, and freeing it here would
            // pull it from under the clipboard. It is freed only when the handover fails.
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

void Win32BenchWindow::ChooseRecord() {
    std::wstring file = TextOf(record_);
    // The dialog starts from the present name and writes its answer into the same buffer, 1040
    // characters long. The unused rest is zeros, so c_str() below ends at the chosen name.
    file.resize(MAX_PATH * 4, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = L"CSV files (*.csv)\0*.csv\0All files\0*.*\0";
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = L"csv";
    // The record is appended to: no question about replacing it.
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (GetSaveFileNameW(&ofn)) SetWindowTextW(record_, file.c_str());
}

void Win32BenchWindow::Drain() {
    // Cleared before the events are taken. An event that arrives after Take then posts a new
    // message; cleared afterwards, it could find the flag still set and wait with nothing to
    // announce it.
    drainDue_.store(false);
    if (!run_) return;
    bool ended = false;
    for (const BenchEvent& event : run_->Take()) {
        board_.Apply(event);
        // The loop goes on after an Ended event, so everything taken in the same batch still
        // reaches the board.
        ended = ended || event.kind == BenchEvent::Kind::Ended;
    }
    const bool sound = SendMessageW(sound_, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // The count is fetched with the sound off too. With the sound on, three new failures ask for
    // three beeps.
    for (int n = board_.TakeNewFailures(); n > 0 && sound; --n) MessageBeep(MB_ICONHAND);
    if (ended) {
        // Reset before Refresh, which then shows the fixed elapsed_ instead of a running clock,
        // and before SetEditable makes a new Start possible.
        run_.reset();
        KillTimer(hwnd_, kClockTimer);
        elapsed_ = std::chrono::steady_clock::now() - started_;
        if (closing_) {
            // hwnd_ is null after this call, so nothing below may run.
            DestroyWindow(hwnd_);
            return;
        }
        SetEditable(true);
        SetFocus(start_);
        Say(board_.EndText().empty() ? L"Stopped. Record: " + TextOf(record_) : WideFromUtf8(board_.EndText()));
    }
    Refresh();
}

void Win32BenchWindow::Refresh() {
    SetWindowTextW(tally_, WideFromUtf8(board_.TallyText()).c_str());
    SetWindowTextW(left_, board_.Left() ? (std::to_wstring(*board_.Left()) + L" left").c_str() : L"");
    const auto elapsed = run_ ? std::chrono::steady_clock::now() - started_ : elapsed_;
    SetWindowTextW(elapsedText_, WideFromUtf8(ElapsedText(elapsed)).c_str());
    // Once said, the text fills the message line, so the next tick does not say it again, and a
    // text already there is not overwritten.
    if (!board_.RecordProblem().empty() && GetWindowTextLengthW(message_) == 0) {
        Say(L"the record could not be written to " + TextOf(record_) + L": " + WideFromUtf8(board_.RecordProblem()));
    } else if (run_ && board_.RecordProblem().empty() && WideFromUtf8(board_.ListingProblem()) != listingShown_) {
        // A listing that failed during the run, said until a search finds a keyboard again.
        if (!board_.ListingProblem().empty() || TextOf(message_) == listingShown_)
            Say(WideFromUtf8(board_.ListingProblem()));
        // Noted even when nothing was said, so each change is handled once. A problem X is shown
        // and noted; when it clears, the line is emptied only if it still reads X, so a later text
        // such as that of Stop stays.
        listingShown_ = WideFromUtf8(board_.ListingProblem());
    }
    SendMessageW(failed_, LB_RESETCONTENT, 0, 0);
    for (const std::string& unit : board_.FailedUnits())
        SendMessageW(failed_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(unit).c_str()));
    EnableWindow(copy_, !board_.FailedUnits().empty());
    bool taller = false;
    if (const HDC dc = GetDC(hwnd_); dc != nullptr) {
        // A new reason or configuration can wrap onto more lines while the number of tiles stays
        // the same, so the height is measured again each time. Layout runs only if the height or
        // the number has changed.
        taller = TileHeight(dc) != tileHeight_;
        ReleaseDC(hwnd_, dc);
    }
    if (taller || tileRects_.size() != board_.Tiles().size()) Layout();
    // Asked for even without a new layout, since a tile can change its state and colour within the
    // same rectangle.
    InvalidateRect(hwnd_, &tileArea_, TRUE);
}

// Handles what is already queued and returns without waiting, unlike RunUntilGone.
void Win32BenchWindow::PumpPending() {
    MSG msg;
    while (hwnd_ != nullptr && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (IsDialogMessageW(hwnd_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Win32BenchWindow::RunUntilGone() {
    MSG msg;
    while (hwnd_ != nullptr && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Asked again because GetMessageW can itself deliver sent messages, and one of those may
        // have destroyed the window. IsDialogMessageW handles Tab and the Alt letters; what it has
        // handled must not be dispatched a second time.
        if (hwnd_ != nullptr && IsDialogMessageW(hwnd_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int RunWin32BenchWindow(SystemLookup lookup) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    wchar_t documents[MAX_PATH] = L"";
    // Without a documents folder the record's name stands alone and so refers to the working
    // folder.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents))) documents[0] = L'\0';
    Win32BenchWindow window(lookup, documents);
    if (!window.Create(SW_SHOWMAXIMIZED)) {
        MessageBoxW(nullptr, L"The window could not be created.", L"Tessarin Bench", MB_OK | MB_ICONERROR);
        return 1;
    }
    window.RunUntilGone();
    return 0;
}

}  // namespace tessarin::bench
