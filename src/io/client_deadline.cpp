/*
 * Keeps the deadline as one absolute monotonic time, so successive waits share the limit instead
 * of each starting afresh. No timer is armed: a passed deadline is noticed only when a caller
 * checks or waits. Both then run the hook and fail.
 */
#include "io/client_deadline.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace {

bool deadline_set = false;
struct timespec deadline_at;
void (*timeout_hook)() = nullptr;

long long deadline_ms() {
    // 12 s and 345678901 ns give 12345.
    return static_cast<long long>(deadline_at.tv_sec) * 1000 + deadline_at.tv_nsec / 1000000;
}

int timed_out() {
    if (timeout_hook != nullptr) timeout_hook();
    // Set after the hook, whose own calls may change errno.
    errno = ETIMEDOUT;
    return -1;
}

}  // namespace

long long monotonic_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void set_client_deadline(int seconds) {
    if (seconds <= 0) {
        deadline_set = false;
        return;
    }
    clock_gettime(CLOCK_MONOTONIC, &deadline_at);
    deadline_at.tv_sec += seconds;
    deadline_set = true;
}

bool client_deadline_active() {
    return deadline_set;
}

long long client_deadline_left_ms() {
    if (!deadline_set) return -1;
    long long left = deadline_ms() - monotonic_ms();
    return left > 0 ? left : 0;
}

TimeoutHook set_timeout_hook(TimeoutHook hook) {
    TimeoutHook before = timeout_hook;
    timeout_hook = hook;
    return before;
}

int client_deadline_check() {
    if (!deadline_set) return 0;
    return deadline_ms() - monotonic_ms() <= 0 ? timed_out() : 0;
}

int client_deadline_wait(int fd, short events) {
    if (!deadline_set) return 0;
    for (;;) {
        long long left = deadline_ms() - monotonic_ms();
        if (left <= 0) return timed_out();
        struct pollfd p = {fd, events, 0};
        int rc = poll(&p, 1, static_cast<int>(left > 1000000000 ? 1000000000 : left));
        if (rc > 0) return 0;  // ready, or an error the read or write will report
        if (rc == 0) return timed_out();
        // After a signal the loop recomputes the time left, so interruptions cannot stretch the
        // wait; another poll failure lets the caller's operation go ahead.
        if (errno != EINTR) return 0;
    }
}
