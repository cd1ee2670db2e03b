// tessarin-window-driver PROGRAM CAPTION...: starts the window program, clicks the buttons of
// those captions in order (BM_CLICK, as the scripted sessions click), and prints as JSON what the
// window then shows: its log lines, Text_Msg, the checked option buttons, the text of every
// message box (each answered with OK), and the program's exit status after WM_CLOSE. For the
// real-kernel test, where the window configures a keyboard through Wine's HID stack.
#include <windows.h>

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// How long a click or the program's start may take before the run is called hung: bounds a
// failure only, a working run never gets near it.
constexpr UINT kClickMilliseconds = 120000;
constexpr int kStartTries = 1200;  // of 100 ms

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// By message: GetWindowText gives another process's controls only the text they were made with.
std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct Search {
    DWORD process;
    std::wstring windowClass;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search.process && lstrcmpiW(ClassOf(window).c_str(), search.windowClass.c_str()) == 0)
        search.found.push_back(window);
    return TRUE;
}

std::vector<HWND> TopWindows(DWORD process, const wchar_t* windowClass) {
    Search search{process, windowClass, {}};
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Children(HWND parent, DWORD process, const wchar_t* windowClass) {
    Search search{process, windowClass, {}};
    EnumChildWindows(parent, Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The message boxes that are up, read and answered.
void AnswerBoxes(DWORD process, json& boxes) {
    static std::vector<HWND> answered;
    for (HWND box : TopWindows(process, L"#32770")) {
        if (std::find(answered.begin(), answered.end(), box) != answered.end()) continue;
        answered.push_back(box);
        std::string text;
        for (HWND child : Children(box, process, L"Static")) text += Narrow(TextOf(child));
        boxes.push_back(text);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    }
}

DWORD WINAPI SendClick(void* button) {
    SendMessageW(static_cast<HWND>(button), BM_CLICK, 0, 0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::cerr << "usage: tessarin-window-driver PROGRAM CAPTION...\n";
        return 2;
    }
    json result{{"clicked", json::array()}, {"boxes", json::array()}};
    std::wstring line = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION program{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &program)) {
        std::cerr << "tessarin-window-driver: the program could not be started (error " << GetLastError() << ")\n";
        return 1;
    }
    const DWORD id = program.dwProcessId;
    HWND form = nullptr;
    for (int tries = 0; tries < kStartTries && !form; ++tries) {
        if (WaitForSingleObject(program.hProcess, 100) == WAIT_OBJECT_0) break;
        const std::vector<HWND> forms = TopWindows(id, L"TessarinFrmMain");
        if (!forms.empty() && IsWindowVisible(forms[0])) form = forms[0];
    }
    if (!form) {
        std::cerr << "tessarin-window-driver: the program showed no window\n";
        TerminateProcess(program.hProcess, 1);
        return 1;
    }

    int status = 0;
    for (int k = 2; k < argc; ++k) {
        HWND button = nullptr;
        for (HWND b : Children(form, id, L"Button"))
            if (TextOf(b) == argv[k]) button = b;
        if (!button) {
            std::cerr << "tessarin-window-driver: no button \"" << Narrow(argv[k]) << "\"\n";
            status = 1;
            break;
        }
        // The click is sent from a thread of its own: a command may wait in its message box
        // until OK, which this one gives meanwhile.
        HANDLE click = CreateThread(nullptr, 0, SendClick, button, 0, nullptr);
        DWORD waited = 0;
        while (click && WaitForSingleObject(click, 100) == WAIT_TIMEOUT && waited < kClickMilliseconds) {
            waited += 100;
            AnswerBoxes(id, result["boxes"]);
        }
        if (!click || waited >= kClickMilliseconds) {
            std::cerr << "tessarin-window-driver: the window hangs after \"" << Narrow(argv[k]) << "\"\n";
            TerminateProcess(program.hProcess, 1);
            return 1;
        }
        CloseHandle(click);
        result["clicked"].push_back(Narrow(argv[k]));
    }

    json log = json::array();
    for (HWND list : Children(form, id, L"ListBox")) {
        const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
            text.resize(
                static_cast<std::size_t>(SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
            log.push_back(Narrow(text));
        }
        result["selectedLine"] = SendMessageW(list, LB_GETCURSEL, 0, 0);
    }
    result["log"] = log;
    for (HWND edit : Children(form, id, L"Edit")) result["textMsg"] = Narrow(TextOf(edit));
    json checked = json::array();
    for (HWND b : Children(form, id, L"Button"))
        if (SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED) checked.push_back(Narrow(TextOf(b)));
    result["checked"] = checked;

    PostMessageW(form, WM_CLOSE, 0, 0);
    DWORD exitCode = 1;
    if (WaitForSingleObject(program.hProcess, kClickMilliseconds) != WAIT_OBJECT_0) {
        std::cerr << "tessarin-window-driver: the program did not end after WM_CLOSE\n";
        TerminateProcess(program.hProcess, 1);
        status = 1;
    }
    GetExitCodeProcess(program.hProcess, &exitCode);
    result["exitCode"] = exitCode;
    std::cout << result.dump(2) << "\n";
    return status;
}
