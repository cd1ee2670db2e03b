// The bench window in Win32 under Wine, on the simulated bus: Start, Stop and copying the
// failed list from the keyboard alone, and sixteen tiles inside the window on the work area
// (once more in a prefix whose screen is at 150 %).
// With TESSARIN_BENCH_SCREENSHOT set to a .bmp file, the box in progress is saved there.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/bench/win32/win32_bench_window.h"
#include "device/device_operations.h"
#include "device/sim/sim_devices.h"

namespace tessarin::bench {
namespace {

using namespace std::chrono_literals;

sim::InterfaceSpec Unit(int n, bool failing = false) {
    sim::InterfaceSpec keyboard = sim::ConfigurableKeyboard(0x45);
    // Appended, not concatenated: gcc 12 warns falsely (-Wrestrict) about `"literal" + string`.
    keyboard.path = "hid#kbd-";
    keyboard.path += std::to_string(n);
    keyboard.serial = "SN-000123";
    keyboard.serial += std::to_string(40 + n);
    keyboard.port = "Port_#00";
    keyboard.port += std::to_string(10 + n);
    keyboard.port += ".Hub_#0001";
    if (failing) keyboard.fail["HidD_GetFeature"] = {31, std::nullopt};
    return keyboard;
}

std::wstring TempFolder() {
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    return std::wstring(path) + L"tessarin-bench-win32." + std::to_wstring(GetCurrentProcessId());
}

// Pumps the window's messages until `done`; the bound only keeps a broken run from hanging.
template <typename Done>
bool PumpUntil(Win32BenchWindow& window, Done done) {
    const auto bound = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > bound) return false;
        window.PumpPending();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    window.PumpPending();
    return true;
}

bool HasTile(const Win32BenchWindow& window, const std::string& serial) {
    const std::vector<Tile>& tiles = window.Board().Tiles();
    return std::any_of(tiles.begin(), tiles.end(), [&](const Tile& tile) { return tile.serial == serial; });
}

bool AllSettled(const Win32BenchWindow& window, std::size_t tiles) {
    if (window.Board().Tiles().size() != tiles) return false;
    for (const Tile& tile : window.Board().Tiles())
        if (!Settled(tile.state)) return false;
    return true;
}

// A key as the keyboard gives it to the focused control, through the window's dialog keys.
void Press(Win32BenchWindow& window, WPARAM key) {
    const HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    window.PumpPending();
}

std::wstring Clipboard(HWND owner) {
    std::wstring text;
    if (!OpenClipboard(owner)) return text;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data)); chars != nullptr) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void SaveBitmap(HWND hwnd, const char* file) {
    RECT client;
    GetClientRect(hwnd, &client);
    const int w = client.right, h = client.bottom;
    const HDC screen = GetDC(hwnd);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    BITMAPFILEHEADER header{0x4D42,
                            static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + stride * h), 0, 0,
                            sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    if (FILE* out = std::fopen(file, "wb"); out != nullptr) {
        std::fwrite(&header, sizeof header, 1, out);
        std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
        std::fwrite(bits, stride, static_cast<std::size_t>(h), out);
        std::fclose(out);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(hwnd, screen);
}

TEST(Win32BenchWindow, StartStopAndTheFailedListWorkFromTheKeyboardAlone) {
    sim::BusSpec bus;
    bus.interfaces = {Unit(1), Unit(2, true)};
    sim::Bus::Current().Reset(std::move(bus));
    Win32BenchWindow window(ApiSystemLookup(), TempFolder());
    ASSERT_TRUE(window.Create(SW_SHOW));
    SetForegroundWindow(window.Window());
    window.PumpPending();
    // Wine may hand the new window its activation a moment later; the focus comes with it.
    PumpUntil(window, [&] { return GetFocus() == window.StartButton(); });

    ASSERT_EQ(GetFocus(), window.StartButton());
    Press(window, VK_SPACE);
    EXPECT_TRUE(window.Running());
    ASSERT_TRUE(PumpUntil(window, [&] { return AllSettled(window, 2); }));
    EXPECT_EQ(window.Board().Tiles()[0].state, UnitState::Ok);
    EXPECT_EQ(window.Board().Tiles()[1].state, UnitState::Fail);
    EXPECT_EQ(window.Board().Tiles()[1].place, "Port_#0012.Hub_#0001");

    ASSERT_EQ(GetFocus(), window.StopButton());
    Press(window, VK_SPACE);
    ASSERT_TRUE(PumpUntil(window, [&] { return !window.Running(); }));
    EXPECT_TRUE(IsWindowEnabled(window.StartButton()));
    EXPECT_EQ(GetFocus(), window.StartButton());

    for (int i = 0; i < 20 && GetFocus() != window.CopyButton(); ++i) Press(window, VK_TAB);
    ASSERT_EQ(GetFocus(), window.CopyButton());
    Press(window, VK_SPACE);
    EXPECT_EQ(Clipboard(window.Window()), L"SN-00012342\r\n");
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
}

// A platform that cannot list its HID interfaces ends the run at once, as watch does, and the
// window says so in watch's words.
TEST(Win32BenchWindow, AListingThatFailsIsShownAndEndsTheRun) {
    sim::BusSpec bus;
    bus.interfaces = {Unit(1)};
    bus.fail["SetupDiGetClassDevsA"] = {13, std::nullopt};
    sim::Bus::Current().Reset(std::move(bus));
    Win32BenchWindow window(ApiSystemLookup(), TempFolder());
    ASSERT_TRUE(window.Create(SW_SHOW));
    SendMessageW(window.StartButton(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil(window, [&] { return !window.Running(); }));
    wchar_t said[256] = L"";
    GetWindowTextW(window.MessageLabel(), said, 256);
    EXPECT_EQ(std::wstring(said),
              L"the HID interfaces could not be listed: SetupDiGetClassDevsA failed: The data is invalid.");
    EXPECT_TRUE(IsWindowVisible(window.MessageLabel()));
    EXPECT_TRUE(IsWindowEnabled(window.StartButton()));
    EXPECT_TRUE(window.Board().Tiles().empty());
}

// Closed while a silent keyboard's transfer is in progress, the window stays with its messages
// handled and says why; it goes once the run has ended, the keyboard let go of.
TEST(Win32BenchWindow, ClosingWhileAKeyboardIsInProgressFinishesItFirst) {
    sim::BusSpec bus;
    sim::InterfaceSpec silent = Unit(1);
    silent.keyboard->silentFor = std::chrono::milliseconds(1500);
    bus.interfaces = {silent};
    sim::Bus::Current().Reset(std::move(bus));
    Win32BenchWindow window(ApiSystemLookup(), TempFolder());
    ASSERT_TRUE(window.Create(SW_SHOW));
    SendMessageW(window.StartButton(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil(window, [&] {
        return window.Board().Tiles().size() == 1 && window.Board().Tiles()[0].state == UnitState::Reading;
    }));

    const HWND hwnd = window.Window();
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(window.Running());
    wchar_t said[128] = L"";
    GetWindowTextW(window.MessageLabel(), said, 128);
    EXPECT_EQ(std::wstring(said).rfind(L"Finishing the keyboards in progress", 0), 0u) << std::wstring(said).size();
    EXPECT_TRUE(IsWindowVisible(window.MessageLabel()));
    ASSERT_TRUE(PumpUntil(window, [&] { return window.Window() == nullptr; }));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(window.Running());
    EXPECT_TRUE(Settled(window.Board().Tiles()[0].state));
    EXPECT_EQ(sim::Bus::Current().OpenHandles(), 0);
}

TEST(Win32BenchWindow, SixteenTilesFitTheWindowOnTheWorkArea) {
    sim::BusSpec bus;
    for (int n = 1; n <= 16; ++n) {
        sim::InterfaceSpec unit = Unit(n, n == 5 || n == 11);
        if (n > 12) unit.arrivesAfter = std::chrono::milliseconds(600);
        bus.interfaces.push_back(std::move(unit));
    }
    sim::Bus::Current().Reset(std::move(bus));
    Win32BenchWindow window(ApiSystemLookup(), TempFolder());
    ASSERT_TRUE(window.Create(SW_SHOW));
    // The run at 150 % says so: its prefix must have the screen at that scale.
    if (const char* dpi = std::getenv("TESSARIN_EXPECT_DPI"); dpi != nullptr) {
        const HDC dc = GetDC(window.Window());
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), std::atoi(dpi));
        ReleaseDC(window.Window(), dc);
    }
    RECT work{}, frame{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window.Window(), &frame);
    EXPECT_LE(frame.right - frame.left, work.right - work.left);
    EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top);

    SendMessageW(window.StartButton(), BM_CLICK, 0, 0);
    // The 8th is unplugged once it has its tile: unplugged at a time of the bus's clock, it could
    // go before a loaded machine's window first lists the bus, and never get one.
    ASSERT_TRUE(PumpUntil(window, [&] { return HasTile(window, "SN-00012348"); }));
    sim::Bus::Current().Unplug(7);
    ASSERT_TRUE(PumpUntil(window, [&] { return window.Board().Tiles().size() == 16; }));
    if (const char* picture = std::getenv("TESSARIN_BENCH_SCREENSHOT"); picture != nullptr && *picture != '\0') {
        PumpUntil(window, [&] {
            std::this_thread::sleep_for(20ms);
            return window.Board().OkCount() >= 9;
        });
        // The day's record where a user's would be, not the test's temporary folder.
        const std::string name = DefaultRecordName(std::chrono::system_clock::now());  // ASCII
        const std::wstring record = L"C:\\Users\\operator\\Documents\\" + std::wstring(name.begin(), name.end());
        SetWindowTextW(window.RecordEdit(), record.c_str());
        UpdateWindow(window.Window());
        SaveBitmap(window.Window(), picture);
    }
    ASSERT_TRUE(PumpUntil(window, [&] { return AllSettled(window, 16); }));

    RECT client{}, failed{};
    GetClientRect(window.Window(), &client);
    GetWindowRect(window.CopyButton(), &failed);
    MapWindowPoints(nullptr, window.Window(), reinterpret_cast<POINT*>(&failed), 2);
    ASSERT_EQ(window.TileRects().size(), 16u);
    // Painted once more, all settled: each tile's wrapped configuration, reason and remedy end
    // inside it.
    InvalidateRect(window.Window(), nullptr, TRUE);
    UpdateWindow(window.Window());
    ASSERT_EQ(window.TextBottoms().size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_LE(window.TextBottoms()[i], window.TileRects()[i].bottom) << window.Board().Tiles()[i].reason;
    EXPECT_FALSE(window.Board().Tiles()[4].remedy.empty());
    for (const RECT& tile : window.TileRects()) {
        EXPECT_GE(tile.left, client.left);
        EXPECT_LE(tile.right, client.right);
        EXPECT_GE(tile.top, client.top);
        // Above the failed list, which sits at the bottom.
        EXPECT_LE(tile.bottom, failed.top) << tile.top << ".." << tile.bottom << " of " << client.bottom;
    }
    SendMessageW(window.StopButton(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil(window, [&] { return !window.Running(); }));
}

}  // namespace
}  // namespace tessarin::bench
