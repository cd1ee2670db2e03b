// The small toolkit surface that frmMain is written against. Each adapter (Qt, native Win32,
// headless) implements it thinly; the window's logic never sees a toolkit type.
#pragma once

#include <string>

#include "log/log_list.h"

namespace tessarin {

// An indexed group of option buttons inside one frame; selection is exclusive in the group.
class OptionGroup {
public:
    virtual ~OptionGroup() = default;
    // Index of the selected button, -1 when none is.
    virtual int Value() const = 0;
    // Selects the button of that index (clearing the others); -1 clears the group.
    virtual void Select(int index) = 0;
};

class CommandButton {
public:
    virtual ~CommandButton() = default;
    virtual void SetEnabled(bool enabled) = 0;
};

// Multi-line, read-only, no scroll bars.
class TextBox {
public:
    virtual ~TextBox() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
};

// Unsorted, single selection.
class ListBox : public LogList {
public:
    virtual int ListIndex() const = 0;
};

class Timer {
public:
    virtual ~Timer() = default;
    virtual void SetInterval(int milliseconds) = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Shows the main window modeless.
    virtual void Show() = 0;
    // Modal to the window, one OK button, no icon; returns when the user has pressed OK.
    virtual void ShowMessageBox(const std::string& title, const std::string& text) = 0;
    // Runs every pending window event; when none is pending, waits (without spinning) until
    // one arrives and runs it.
    virtual void DoEvents() = 0;
};

// The controls of frmMain, as an adapter hands them over.
struct FormControls {
    OptionGroup& OptionKBType;
    OptionGroup& OptionOSPlatform;
    CommandButton& Cmd_WriteConfiguration;
    CommandButton& Cmd_ReadConfiguration;
    TextBox& Text_Msg;
    ListBox& lstResults;
    Timer& tmrDelay;
    WindowHost& window;
};

}  // namespace tessarin
