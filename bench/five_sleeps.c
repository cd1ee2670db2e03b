/* The yardstick of ctl_bench: a static C program that does nothing but the five 100 ms settle
 * delays of a write with read-first and verify, so that what tessarinctl-sim takes beyond it is
 * the program's own work (start, bus file, searches, transfers, the timers' lateness). */
#include <errno.h>
#include <time.h>

int main(void) {
    for (int n = 0; n < 5; ++n) {
        struct timespec wait = {0, 100 * 1000 * 1000};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
    return 0;
}
