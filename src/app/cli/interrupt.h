// Ending a run on a signal without cutting a transfer in half. The handlers only note which
// signal came; the run asks InterruptRequested() between transfers, starts no new one, says
// what reached each keyboard, and exits with InterruptExitStatus().
//
// POSIX: SIGINT, SIGTERM and SIGHUP, installed without SA_RESTART so that a wait wakes.
// SIGPIPE and SIGXFSZ are ignored: a reader that went away (`| head -n 1`) or a file size
// limit makes a write fail, which the run reports with its status once its keyboards are done,
// instead of ending it half-way.
// Windows console events, by the signal whose exit status a shell would show:
//   Ctrl+C                               SIGINT  (2)  -> 130
//   Ctrl+Break, logoff, shutdown         SIGTERM (15) -> 143
//   the console window closed            SIGHUP  (1)  -> 129
//   the session's end (WM_ENDSESSION)    SIGTERM (15) -> 143
// Windows ends the process a few seconds after a close, logoff or shutdown event whatever the
// program does, so the run has that long to finish its transfer and write its record.
#pragma once

#include <chrono>
#include <string>

namespace tessarin::cli {

inline constexpr int kSignalHangUp = 1;
inline constexpr int kSignalInterrupt = 2;
inline constexpr int kSignalTerminate = 15;

// Installs the handlers; false, with the reason in `why`, when the platform refused.
bool InstallInterruptHandlers(std::string& why);
// The signal that asked the run to end (the first one that came), or 0.
int InterruptRequested();
// Forgets a signal that came, for a new run in the same process.
void ClearInterrupt();
// 128 + the signal number, as shells report a program a signal ended.
constexpr int InterruptExitStatus(int signal) { return 128 + signal; }

// Whether a wait may end early on a signal. The settle delay after a transfer that reached
// the keyboard is Full: the keyboard needs it whatever follows. Only a wait before a transfer
// that will then not start (or at the very end) may be cut short.
enum class WaitKind { Full, EndsOnInterrupt };
// Waits `delay` on the monotonic clock; true when the whole delay passed, false when a signal
// ended an EndsOnInterrupt wait early (also when one had come before the call).
bool WaitFor(std::chrono::steady_clock::duration delay, WaitKind kind);
// The same, up to a point in time: a settle delay that counts from its transfer's return.
bool WaitUntil(std::chrono::steady_clock::time_point deadline, WaitKind kind);

// Waits until `deadline` (time_point::max(): no end), or until there is input: `descriptor`
// readable (POSIX; -1 for none), or on Windows a message for the calling thread; while
// `wakeOnInterrupt`, a signal ends the wait as well (also one that came before the call).
// True when it ended on input. A signal that may not end it still returns it early, without
// input: callers wait again until their deadline. `stopDescriptor` (POSIX; -1 for none), while
// `wakeOnInterrupt`, ends the wait as a signal would: a request to end from another thread.
// `wake` ends the wait whatever `wakeOnInterrupt` says: a transfer on another thread finished
// (POSIX: its descriptor readable; Windows: its event set).
struct WakeSource {
    int descriptor = -1;
    void* event = nullptr;
};
bool WaitForInput(std::chrono::steady_clock::time_point deadline, int descriptor, bool wakeOnInterrupt,
                  int stopDescriptor = -1, WakeSource wake = {});

// Holds the signals back for as long as it lives, so that one transfer runs to its end: on
// Linux a signal during a feature ioctl on some drivers ends the ioctl with EINTR, when the
// request may already have reached the keyboard. A signal that came meanwhile is delivered
// (and noted) when the transfer is over. Nothing to hold on Windows: its events come on a
// thread of their own.
class TransferShield {
public:
    TransferShield();
    ~TransferShield();
    TransferShield(const TransferShield&) = delete;
    TransferShield& operator=(const TransferShield&) = delete;

private:
    bool held_ = false;
#ifndef _WIN32
    unsigned char saved_[128];  // the previous signal mask (a sigset_t)
#endif
};

}  // namespace tessarin::cli
