// A signal during a run: noted, not acted on, until the run asks; waits that may end early do,
// the settle delay does not; a transfer under a shield is never cut by one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/cli/interrupt.h"

namespace {

using namespace std::chrono_literals;
using tessarin::cli::InterruptExitStatus;
using tessarin::cli::InterruptRequested;
using tessarin::cli::WaitFor;
using tessarin::cli::WaitKind;

// Checks how a run notes a signal and which waits it cuts short. The first tests stay in this
// process, with raise and a pipe. The parameterised test forks a child for each case: the child
// installs its handlers, writes one byte to a pipe, and only then does the parent send the signal
// and compare the child's exit status. The noted signal is state of the whole process, so the test
// that raises one clears it before it ends.
void Install() {
    std::string why;
    ASSERT_TRUE(tessarin::cli::InstallInterruptHandlers(why)) << why;
}

TEST(Interrupt, RaisedInProcessIsNotedAndEndsOnlyTheWaitsThatMayEnd) {
    Install();
    ASSERT_EQ(InterruptRequested(), 0);
    // raise returns only after the handler has run in this thread, so the next line can check the
    // result without waiting.
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(InterruptRequested(), SIGINT);
    EXPECT_EQ(InterruptExitStatus(InterruptRequested()), 130);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(InterruptRequested(), SIGINT) << "the first signal is the one the run answers";

    auto start = std::chrono::steady_clock::now();
    // The signal was noted before this wait began, so it must return false at once and not sleep
    // until another signal comes. The 5 s bound leaves room for a slow machine.
    EXPECT_FALSE(WaitFor(10s, WaitKind::EndsOnInterrupt));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor(100ms, WaitKind::Full));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

    tessarin::cli::ClearInterrupt();
    EXPECT_EQ(InterruptRequested(), 0);
}

// The loop's wait: input on the descriptor ends it at once, none lets it run to its deadline.
TEST(Interrupt, AWaitForInputEndsOnInputOrAtItsDeadline) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto start = std::chrono::steady_clock::now();
    // The write end is still open, so the empty pipe gives neither data nor end of file, and only
    // the deadline can end this wait.
    EXPECT_FALSE(tessarin::cli::WaitForInput(start + 100ms, fds[0], true));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(tessarin::cli::WaitForInput(start + 10s, fds[0], true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    close(fds[0]);
    close(fds[1]);
}

// What the child does once its handlers are in and it has told the parent so; its exit
// status is what the parent checks.
enum class ChildRun { InterruptibleWait, SettleDelay, ShieldedTransfer, InputWait };

struct SignalCase {
    const char* name;
    int signal;
    ChildRun run;
    int status;  // the child's exit status
};

// Returns 1 when the wait or the shield misbehaved and 3 when the setup failed; neither can be
// mistaken for a status of 128 plus a signal number. Each branch writes its byte after the
// handlers are in, since an earlier signal would end the child by its default action.
int RunChild(ChildRun run, int ready) {
    std::string why;
    if (!tessarin::cli::InstallInterruptHandlers(why)) return 3;
    switch (run) {
    case ChildRun::InterruptibleWait: {
        if (write(ready, "r", 1) != 1) return 3;
        if (WaitFor(20s, WaitKind::EndsOnInterrupt)) return 1;  // the signal did not wake it
        return InterruptExitStatus(InterruptRequested());
    }
    case ChildRun::InputWait: {
        if (write(ready, "r", 1) != 1) return 3;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // With descriptor -1 there is no input to report, so true is a failure. The clock check
        // tells a wait ended by the signal from one that merely ran out.
        if (tessarin::cli::WaitForInput(deadline, -1, true) || std::chrono::steady_clock::now() >= deadline) return 1;
        return InterruptExitStatus(InterruptRequested());
    }
    case ChildRun::SettleDelay: {
        if (write(ready, "r", 1) != 1) return 3;
        const auto start = std::chrono::steady_clock::now();
        if (!WaitFor(400ms, WaitKind::Full) || std::chrono::steady_clock::now() - start < 400ms) return 1;
        return InterruptExitStatus(InterruptRequested());
    }
    case ChildRun::ShieldedTransfer: {
        {
            tessarin::cli::TransferShield shield;
            if (write(ready, "r", 1) != 1) return 3;
            // The transfer: until the signal is there, held back.
            for (int tries = 0; tries < 500; ++tries) {
                sigset_t pending;
                sigpending(&pending);
                // Looks for the blocked signal among the pending ones, at most 500 times with 10
                // ms between, about 5 s in all. Only SIGTERM and SIGHUP end the loop early.
                if (sigismember(&pending, SIGTERM) || sigismember(&pending, SIGHUP)) break;
                std::this_thread::sleep_for(10ms);
            }
            if (InterruptRequested() != 0) return 1;  // cut into the transfer
        }
        // This must stay outside the inner block: the shield's destructor has to run first, so
        // that the held-back signal is delivered and noted.
        return InterruptExitStatus(InterruptRequested());
    }
    }
    return 3;
}

class SignalToChild : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalToChild, ExitsWithTheStatusAShellExpects) {
    const SignalCase c = GetParam();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // _exit keeps the child from returning into the test framework and from flushing output
        // buffers copied from the parent.
        _exit(RunChild(c.run, ready[1]));
    }
    // With the parent's write end closed, a child that dies before reporting makes the read return
    // 0 instead of blocking forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // The byte says that the handlers are in, not that the wait has begun; the pause gives the
    // child time to enter it.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(kill(child, c.signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), c.status);
}

// The expected statuses are 128 plus the signal number: SIGTERM 15 gives 143, SIGHUP 1 gives 129
// and SIGINT 2 gives 130.
INSTANTIATE_TEST_SUITE_P(Signals, SignalToChild,
                         ::testing::Values(SignalCase{"term_ends_a_wait", SIGTERM, ChildRun::InterruptibleWait, 143},
                                           SignalCase{"hup_ends_a_wait", SIGHUP, ChildRun::InterruptibleWait, 129},
                                           SignalCase{"int_ends_a_wait", SIGINT, ChildRun::InterruptibleWait, 130},
                                           SignalCase{"term_ends_a_wait_for_input", SIGTERM, ChildRun::InputWait, 143},
                                           SignalCase{"settle_delay_runs_to_its_end", SIGTERM, ChildRun::SettleDelay,
                                                      143},
                                           SignalCase{"transfer_is_not_cut", SIGTERM, ChildRun::ShieldedTransfer, 143}),
                         [](const ::testing::TestParamInfo<SignalCase>& run) { return std::string(run.param.name); });

}  // namespace
