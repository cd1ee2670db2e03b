/* Runs several commands in turn, ROUNDS times each, and prints how long each run took from
 * its spawn to its exit: one line "INDEX MICROSECONDS STATUS" per run, INDEX counting the
 * commands from 0. Taking turns spreads the guest's own disturbances over all of them. Their
 * output goes to /dev/null.
 *   time-runs ROUNDS -- COMMAND [ARG...] [-- COMMAND [ARG...]]... */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum { kMaxCommands = 16 };

static long long NowMicroseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

int main(int argc, char** argv) {
    if (argc < 4 || strcmp(argv[2], "--") != 0) {
        fputs("usage: time-runs ROUNDS -- COMMAND [ARG...] [-- COMMAND [ARG...]]...\n", stderr);
        return 2;
    }
    const int rounds = atoi(argv[1]);
    char** commands[kMaxCommands];
    int count = 0;
    for (int k = 2; k < argc; ++k) {
        if (strcmp(argv[k], "--") != 0) continue;
        argv[k] = NULL; /* ends the command before it */
        if (k + 1 < argc && count < kMaxCommands) commands[count++] = argv + k + 1;
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (int round = 0; round < rounds; ++round) {
        for (int c = 0; c < count; ++c) {
            const long long start = NowMicroseconds();
            pid_t pid = 0;
            int status = -1;
            if (posix_spawn(&pid, commands[c][0], &quiet, NULL, commands[c], environ) != 0 ||
                waitpid(pid, &status, 0) != pid)
                status = -1;
            const long long took = NowMicroseconds() - start;
            printf("%d %lld %d\n", c, took, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
    }
    fflush(stdout);
    return 0;
}
