/* The yardstick for tessarinctl's own cost on a real kernel: what `tessarinctl write` does to a
 * keyboard that holds another configuration (read request, answer, write request, read request,
 * answer, each followed by the 100 ms settle delay) through hidraw ioctls and nothing else.
 * Linked statically, so that its start-up is the least a program can have.
 *   five-transfers NODE        the five transfers on that hidraw node
 *   five-transfers --version   only the start and a line of output, for the start-up alone
 * The request bytes are the keyboard's protocol as the codec builds it; the byte written is
 * one that tessarinctl's target is not, so that each run of it finds a difference. */
#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

enum { kReportLength = 65, kWrite = 0xA1, kRead = 0xB1, kWrittenConfig = 0x45 };

static void Settle(void) {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += 100 * 1000 * 1000;
    if (deadline.tv_nsec >= 1000 * 1000 * 1000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000 * 1000 * 1000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, NULL) == EINTR) {
    }
}

static int Transfer(int fd, unsigned long request, unsigned char* report, const char* what) {
    const int result = ioctl(fd, request, report);
    Settle();
    if (result < 0) fprintf(stderr, "five-transfers: %s: %s\n", what, strerror(errno));
    return result >= 0;
}

static int Read(int fd, unsigned char* report) {
    memset(report, 0, kReportLength);
    report[1] = kRead;
    if (!Transfer(fd, HIDIOCSFEATURE(kReportLength), report, "read request")) return 0;
    memset(report, 0, kReportLength);
    return Transfer(fd, HIDIOCGFEATURE(kReportLength), report, "answer");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: five-transfers NODE | --version\n", stderr);
        return 2;
    }
    if (strcmp(argv[1], "--version") == 0) {
        puts("five-transfers 1");
        return 0;
    }
    const int fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "five-transfers: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    unsigned char report[kReportLength];
    int ok = Read(fd, report);
    if (ok) {
        const unsigned char write[8] = {0, kWrite, 0xFF, kWrittenConfig, 0x10, 0x04, 0x02, 0x03};
        memset(report, 0, kReportLength);
        memcpy(report, write, sizeof write);
        ok = Transfer(fd, HIDIOCSFEATURE(kReportLength), report, "write request") && Read(fd, report) &&
             report[3] == kWrittenConfig;
    }
    close(fd);
    return ok ? 0 : 1;
}
