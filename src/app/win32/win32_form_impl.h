// What the files of the native window share: its controls, frmMain, and the records of the
// scripted hooks. Each job has its file: creation and placement (win32_window_layout.cpp),
// dispatch and focus (win32_dispatch.cpp), the log menu (win32_log_menu.cpp) and the scripted
// test hooks (win32_scripted.cpp), apart from the paths the program takes.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/control_layout.h"
#include "app/log_export.h"
#include "app/win32/win32_controls.h"
#include "app/win32/win32_form.h"

namespace tessarin {

namespace win32 {
// Posted to the window: run the arm hook (wParam: the arm count); bring the list up to date;
// copy the selected line (Ctrl+C on lstResults).
inline constexpr UINT kRunArmHook = WM_APP + 1;
inline constexpr UINT kFlushList = WM_APP + 2;
inline constexpr UINT kCopyLogLine = WM_APP + 3;

// Keys of Text_Msg and lstResults that the controls would otherwise keep (win32_dispatch.cpp).
LRESULT CALLBACK TextBoxKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK ListBoxKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR);
}  // namespace win32

struct Win32Form::Impl final : WindowHost {
    Impl(SystemLookup lookup, MessageBoxMode boxMode, int show);
    ~Impl() override;

    // WindowHost (win32_dispatch.cpp)
    void Show() override;
    void ShowMessageBox(const std::string& title, const std::string& text) override;
    void DoEvents() override;

    // Dispatch and focus (win32_dispatch.cpp)
    void PumpPending();
    void Dispatch(MSG& message);
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code, HWND control);
    void RunCommand(void (frmMain::*command)());
    void RequestClose();
    void TimerArmed();
    void PostFlush();

    // Creation and placement (win32_window_layout.cpp)
    bool Create();
    void CreateControls();
    void ApplyDpi(UINT newDpi, const RECT* suggested);
    RECT DesignWindowRect(UINT atDpi) const;
    static void DeleteFonts(std::vector<std::pair<layout::Font, HFONT>>& set);
    HWND ControlAt(std::size_t place) const { return place < controls.size() ? controls[place] : nullptr; }
    HWND Control(layout::ControlId id, int index = 0) const { return ControlAt(layout::PlaceOf(id, index)); }
    win32::OptionButtons& Group(layout::ControlId group) {
        return group == layout::ControlId::OptionKBType ? kbType : osPlatform;
    }

    // The log menu (win32_log_menu.cpp)
    void ShowLogMenu(LPARAM at);
    void RunLogCommand(LogCommand command);

    // Scripted hooks (win32_scripted.cpp)
    // While a scripted box is up, a hook reads it and answers OK; null when it cannot be set.
    HHOOK BeginAnsweringBoxes();
    void EndAnsweringBoxes(HHOOK hook);
    void AnswerMenu();
    void TakeSnapshot();

    MessageBoxMode mode;
    int showCommand;
    win32::OptionButtons kbType, osPlatform;
    win32::PushButton write, read;
    win32::ReadOnlyEdit textMsg;
    win32::LogListBox results;
    HWND hwnd = nullptr;
    win32::DelayTimer tmrDelay{hwnd};
    std::unique_ptr<frmMain> form;

    std::array<HWND, layout::kControls.size()> controls{};
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    std::vector<std::pair<layout::Font, HFONT>> fonts;
    bool gone = false;
    int commandDepth = 0;
    bool destroyPending = false;
    bool flushPosted = false;
    HWND lastFocus = nullptr;

    // The menu that is up, and the item the scripted answer chose.
    HMENU shownMenu = nullptr;
    UINT menuChoice = 0;

    // Scripted
    std::optional<std::string> menuAnswer;
    std::vector<std::vector<ShownMenuItem>> menus;
    std::function<std::optional<std::filesystem::path>()> savePrompt;
    std::function<void(int)> armHook;
    int arms = 0;
    std::vector<ShownMessageBox> boxes;
    std::vector<HWND> answeredBoxes;
    std::vector<TimerTick> ticks;

    // What the controls held when the window went, for reading back after.
    struct Snapshot {
        std::vector<std::string> lines;
        int selectedIndex = -1;
        std::string textMsg;
        int kbType = -1;
        int osPlatform = -1;
    };
    Snapshot snapshot;
};

}  // namespace tessarin
