#include "app/cli/interrupt.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#endif

namespace tessarin::cli {
namespace {

// Lock-free, so that a handler may store into it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void Note(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
}

#ifdef _WIN32
// Manual-reset: every wait after the event sees it, until ClearInterrupt.
HANDLE WakeEvent() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// A console program that loads user32 gets no logoff or shutdown console event; Windows asks
// its top-level windows instead, and a message-only window is asked nothing. So a hidden
// top-level window on a thread of its own hears the session end: the run then ends as on
// SIGTERM, with its report, while the shutdown waits with a reason shown (resolved at run
// time: older systems have no such call).
constexpr const wchar_t* kSessionWindowClass = L"tessarinctl-session";

using BlockReasonCreate = BOOL(WINAPI*)(HWND, LPCWSTR);
using BlockReasonDestroy = BOOL(WINAPI*)(HWND);

template <typename Function>
Function User32Function(const char* name) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                             : nullptr;
}

LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        if (const auto create = User32Function<BlockReasonCreate>("ShutdownBlockReasonCreate"))
            create(window, L"tessarinctl is finishing a keyboard's transfer and its report");
        return TRUE;
    case WM_ENDSESSION:
        if (wParam == FALSE) {
            if (const auto destroy = User32Function<BlockReasonDestroy>("ShutdownBlockReasonDestroy")) destroy(window);
            return 0;
        }
        Note(kSignalTerminate);
        if (WakeEvent() != nullptr) SetEvent(WakeEvent());
        // The session ends once this returns: the run finishes its transfer and its report
        // meanwhile, and its exit ends this thread.
        Sleep(10000);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

DWORD WINAPI SessionWindowThread(void* ready) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = OnSessionMessage;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kSessionWindowClass;
    const bool made =
        RegisterClassW(&windowClass) != 0 && CreateWindowExW(0, kSessionWindowClass, L"tessarinctl", WS_OVERLAPPED, 0,
                                                             0, 0, 0, nullptr, nullptr, instance, nullptr) != nullptr;
    SetEvent(static_cast<HANDLE>(ready));
    if (!made) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

// Starts the window's thread and waits until the window exists (or could not be made).
bool StartSessionWindow() {
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready == nullptr) return false;
    const HANDLE thread = CreateThread(nullptr, 0, SessionWindowThread, ready, 0, nullptr);
    if (thread != nullptr) WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    if (thread == nullptr) return false;
    CloseHandle(thread);
    return true;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        Note(kSignalInterrupt);
        break;
    case CTRL_BREAK_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        Note(kSignalTerminate);
        break;
    case CTRL_CLOSE_EVENT:
        Note(kSignalHangUp);
        break;
    default:
        return FALSE;
    }
    if (WakeEvent() != nullptr) SetEvent(WakeEvent());
    // Returning from a close, logoff or shutdown event ends the process at once; holding on
    // here lets the run finish its transfer and its record first (the program's own exit
    // ends this thread).
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(10000);
    return TRUE;
}
#else
extern "C" void OnSignal(int signal) { Note(signal); }

sigset_t RunSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
#endif

}  // namespace

bool InstallInterruptHandlers(std::string& why) {
#ifdef _WIN32
    if (WakeEvent() == nullptr || !SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
        why = "the console events could not be handled (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Once per process: a run in the same process after it keeps the window.
    static const bool sessionWindow = StartSessionWindow();
    if (!sessionWindow) {
        why = "the end of the session could not be heard (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
#else
    static_assert(kSignalHangUp == SIGHUP && kSignalInterrupt == SIGINT && kSignalTerminate == SIGTERM);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait must wake
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            why = std::string("signal ") + std::to_string(signal) + " could not be handled: " + std::strerror(errno);
            return false;
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // A file size limit reached is a failed write, as a full disk is, not the end of the run.
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0 || sigaction(SIGXFSZ, &ignore, nullptr) != 0) {
        why = std::string("a closed pipe or a full file would end the run: ") + std::strerror(errno);
        return false;
    }
#endif
    return true;
}

int InterruptRequested() { return g_signal.load(); }

void ClearInterrupt() {
    g_signal.store(0);
#ifdef _WIN32
    if (WakeEvent() != nullptr) ResetEvent(WakeEvent());
#endif
}

bool WaitFor(std::chrono::steady_clock::duration delay, WaitKind kind) {
    return WaitUntil(std::chrono::steady_clock::now() + delay, kind);
}

bool WaitUntil(std::chrono::steady_clock::time_point deadline, WaitKind kind) {
    for (;;) {
        if (kind == WaitKind::EndsOnInterrupt && InterruptRequested() != 0) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
#ifdef _WIN32
        // Rounded up: a wait that ends a millisecond early would shorten the settle delay.
        const auto ms = static_cast<DWORD>((rest.count() + 999999) / 1000000);
        if (kind == WaitKind::EndsOnInterrupt && WakeEvent() != nullptr)
            WaitForSingleObject(WakeEvent(), ms);
        else
            Sleep(ms);
#else
        const timespec span{static_cast<time_t>(rest.count() / 1000000000),
                            static_cast<long>(rest.count() % 1000000000)};
        if (kind == WaitKind::Full) {
            nanosleep(&span, nullptr);  // woken early by a signal: the loop sleeps the rest
            continue;
        }
        // Signals held back between the look at the flag and the sleep, and let in by the
        // sleep itself, so that one arriving in between still wakes it.
        const sigset_t run = RunSignals();
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &run, &previous);
        if (InterruptRequested() == 0) {
            sigset_t during = previous;
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&during, signal);
            pselect(0, nullptr, nullptr, nullptr, &span, &during);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
    }
}

#ifndef _WIN32
namespace {

// A timer descriptor of the thread's own, armed at the deadline: its expiry has no slack, where
// a poll's timeout may end a tenth of a percent late (0.1 ms of a settle delay). -1 without one.
int ArmedDeadline(std::chrono::steady_clock::time_point deadline) {
    struct Deadline {
        int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        ~Deadline() {
            if (fd >= 0) close(fd);
        }
    };
    thread_local const Deadline timer;
    if (timer.fd < 0) return -1;
    // steady_clock is CLOCK_MONOTONIC.
    const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    itimerspec expiry{};
    expiry.it_value.tv_sec = static_cast<time_t>(at / 1000000000);
    expiry.it_value.tv_nsec = static_cast<long>(at % 1000000000);
    if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0) expiry.it_value.tv_nsec = 1;  // 0 disarms
    return timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &expiry, nullptr) == 0 ? timer.fd : -1;
}

}  // namespace
#endif

bool WaitForInput(std::chrono::steady_clock::time_point deadline, int descriptor, bool wakeOnInterrupt,
                  int stopDescriptor, WakeSource wake) {
    using Clock = std::chrono::steady_clock;
    const bool endless = deadline == Clock::time_point::max();
    const auto Rest = [&] {
        const auto now = Clock::now();
        return now >= deadline ? std::chrono::nanoseconds(0)
                               : std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    };
#ifdef _WIN32
    (void)descriptor;
    (void)wake.descriptor;
    (void)stopDescriptor;  // a request to end posts a message to the waiting thread
    if (wakeOnInterrupt && InterruptRequested() != 0) return false;
    const auto rest = Rest();
    if (!endless && rest.count() == 0) return false;
    // Rounded up, so that the wait does not end before its deadline.
    const DWORD ms =
        endless ? INFINITE : static_cast<DWORD>(std::min<long long>((rest.count() + 999999) / 1000000, 0x7FFFFFFF));
    HANDLE handles[2];
    DWORD count = 0;
    if (wakeOnInterrupt && WakeEvent() != nullptr) handles[count++] = WakeEvent();
    if (wake.event != nullptr) handles[count++] = static_cast<HANDLE>(wake.event);
    // Also messages that came before and were only looked at, not taken.
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(count, count ? handles : nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return woke == WAIT_OBJECT_0 + count;
#else
    const sigset_t run = RunSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &run, &previous);
    bool input = false;
    if (!(wakeOnInterrupt && InterruptRequested() != 0)) {
        const auto rest = Rest();
        if (endless || rest.count() > 0) {
            const timespec span{static_cast<time_t>(rest.count() / 1000000000),
                                static_cast<long>(rest.count() % 1000000000)};
            // Signals let in by the wait itself, so that one arriving after the look at the
            // flag still wakes it; held back when it may not end it.
            sigset_t during = previous;
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
                if (wakeOnInterrupt)
                    sigdelset(&during, signal);
                else
                    sigaddset(&during, signal);
            }
            // The stop descriptor only while the wait may end early: it stays readable, and a
            // settle delay after the end was asked for runs its full length.
            pollfd watched[4] = {{descriptor, POLLIN, 0},
                                 {wakeOnInterrupt ? stopDescriptor : -1, POLLIN, 0},
                                 {endless ? -1 : ArmedDeadline(deadline), POLLIN, 0},
                                 {wake.descriptor, POLLIN, 0}};
            const bool onDescriptor = watched[2].fd >= 0;
            const int ready = ppoll(watched, 4, endless || onDescriptor ? nullptr : &span, &during);
            input = ready > 0 && (watched[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return input;
#endif
}

TransferShield::TransferShield() {
#ifndef _WIN32
    static_assert(sizeof(saved_) >= sizeof(sigset_t));
    const sigset_t run = RunSignals();
    sigset_t previous;
    held_ = pthread_sigmask(SIG_BLOCK, &run, &previous) == 0;
    std::memcpy(saved_, &previous, sizeof previous);
#endif
}

TransferShield::~TransferShield() {
#ifndef _WIN32
    if (!held_) return;
    sigset_t previous;
    std::memcpy(&previous, saved_, sizeof previous);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
}

}  // namespace tessarin::cli
