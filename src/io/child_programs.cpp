#include "io/child_programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "io/client_deadline.h"

namespace {

// Read by signal handlers: plain data, each slot published by `used` last.
struct Program {
    volatile sig_atomic_t used = 0;
    pid_t pid = -1;
    int pidfd = -1;   // readable once the program has ended; -1 when the system has none
    pid_t owner = 0;  // the process that started it
};

Program table[kProgramsMax];

int client_fd = -1;
bool client_fin_counts = false;  // the end of the client's sending side means it has gone
int listener_fd = -1;            // a pidfd of the listening process
pid_t listener_pid = 0;          // the listening process to watch once a wait needs it

constexpr int kNoPidfdStepMs = 20;  // without pidfds an ended program is looked for this often

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

Program* find(pid_t pid) {
    for (Program& p : table)
        if (p.used && p.pid == pid) return &p;
    return nullptr;
}

// True when the program has ended (it stays a zombie until reaped, so its process group id
// cannot be taken by another process meanwhile).
bool has_ended(const Program& p) {
    if (p.pidfd >= 0) {
        struct pollfd q = {p.pidfd, POLLIN, 0};
        return poll(&q, 1, 0) > 0;
    }
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == p.pid;
}

// Waits at most ms for the program to end. True when it has.
bool wait_end(const Program& p, int ms) {
    long long until = monotonic_ms() + ms;
    for (;;) {
        if (has_ended(p)) return true;
        long long left = until - monotonic_ms();
        if (left <= 0) return false;
        if (p.pidfd >= 0) {
            struct pollfd q = {p.pidfd, POLLIN, 0};
            poll(&q, 1, static_cast<int>(left));
        } else {
            struct timespec step = {0, kNoPidfdStepMs * 1000000L};
            nanosleep(&step, nullptr);
        }
    }
}

void signal_group(pid_t pid, int sig) {
    if (kill(-pid, sig) != 0) kill(pid, sig);
}

// Collects the program's status without waiting (it has ended, or is given up); frees its
// slot. The status, or -1.
int release(Program& p) {
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(p.pid, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    p.used = 0;
    if (p.pidfd >= 0) close(p.pidfd);
    p.pidfd = -1;
    return rc == p.pid ? status : -1;
}

// Opens the watch on the listener that program_watch_listener named, the first time a wait
// needs it: most requests never wait, and opening costs them three system calls.
void open_listener_watch() {
    pid_t listener = listener_pid;
    if (listener == 0) return;
    listener_pid = 0;
    if (getppid() == listener) {
        listener_fd = open_pidfd(listener);
        // Still the parent once the pidfd is open: it names the listener (or there is none).
        if (listener_fd < 0 || getppid() == listener) return;
        close(listener_fd);
        listener_fd = -1;
    }
    // The listener has ended: this process has a new parent. A descriptor that always reads
    // as ready stands for it.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
        close(ends[1]);
        listener_fd = ends[0];
    }
}

// What a watched wait gives when time is up for the caller (not the request).
enum class Watch { kDone, kLimit, kOther };

// Waits until fd is ready for events, the program p has ended (when p is given; fd is then
// -1 without a pidfd), or limit_ms passed (-1: no limit). The watches decide the rest.
Watch watched_wait(int fd, short events, const Program* p, int limit_ms, ProgramWait* why) {
    long long until = limit_ms >= 0 ? monotonic_ms() + limit_ms : -1;
    open_listener_watch();
    for (;;) {
        if (p != nullptr && p->pidfd < 0 && has_ended(*p)) return Watch::kDone;
        struct pollfd q[3];
        int n = 0;
        q[n++] = {fd, events, 0};
        int client = -1, listener = -1;
        if (client_fd >= 0) {
            client = n;
            // Hang-up and errors are always reported.
            q[n++] = {client_fd, static_cast<short>(client_fin_counts ? POLLRDHUP : 0), 0};
        }
        if (listener_fd >= 0) {
            listener = n;
            q[n++] = {listener_fd, POLLIN, 0};
        }
        long long left = client_deadline_left_ms();
        bool request_limit = left >= 0;
        if (until >= 0) {
            long long mine = until - monotonic_ms();
            if (mine < 0) mine = 0;
            if (left < 0 || mine < left) {
                left = mine;
                request_limit = false;
            }
        }
        if (p != nullptr && p->pidfd < 0 && (left < 0 || left > kNoPidfdStepMs)) {
            left = kNoPidfdStepMs;
            request_limit = false;
        }
        int rc = poll(q, static_cast<nfds_t>(n),
                      left > 1000000000 ? 1000000000 : static_cast<int>(left));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return Watch::kDone;  // the operation that follows reports
        }
        if (client >= 0 && (q[client].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0) {
            *why = ProgramWait::kClientGone;
            return Watch::kOther;
        }
        if (listener >= 0 && q[listener].revents != 0) {
            *why = ProgramWait::kListenerGone;
            return Watch::kOther;
        }
        if (q[0].fd >= 0 && q[0].revents != 0) return Watch::kDone;
        if (rc == 0 && request_limit) {
            if (client_deadline_check() < 0) {
                *why = ProgramWait::kTimedOut;
                return Watch::kOther;
            }
            continue;
        }
        if (rc == 0 && until >= 0 && monotonic_ms() >= until) return Watch::kLimit;
    }
}

}  // namespace

void program_watch_client(int fd) {
    client_fd = fd;
    struct pollfd q = {fd, POLLRDHUP, 0};
    // What the client had already ended with its request is no sign of its going.
    client_fin_counts = !(poll(&q, 1, 0) > 0 && (q.revents & POLLRDHUP) != 0);
}

void program_watch_listener(pid_t listener) {
    if (listener_fd >= 0) close(listener_fd);
    listener_fd = -1;
    listener_pid = listener;
}

int program_track(pid_t pid) {
    for (Program& p : table) {
        if (p.used) continue;
        p.pid = pid;
        p.pidfd = open_pidfd(pid);
        p.owner = getpid();
        p.used = 1;
        return 0;
    }
    return -1;
}

ProgramWait program_wait(int fd, short events) {
    ProgramWait why = ProgramWait::kReady;
    watched_wait(fd, events, nullptr, -1, &why);
    return why;
}

ssize_t program_read(int fd, char* dst, size_t n, ProgramWait* why,
                     const std::function<void()>& before_wait) {
    *why = ProgramWait::kReady;
    for (;;) {
        ssize_t rc = read(fd, dst, n);
        if (rc >= 0) return rc;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return rc;
        if (before_wait) before_wait();
        *why = program_wait(fd, POLLIN);
        if (*why != ProgramWait::kReady) return -1;
    }
}

ProgramWait program_finish(pid_t pid, int limit_ms, int* status) {
    *status = -1;
    Program* p = find(pid);
    if (p == nullptr) {
        pid_t rc;
        do {
            rc = waitpid(pid, status, 0);
        } while (rc < 0 && errno == EINTR);
        if (rc != pid) *status = -1;
        return ProgramWait::kReady;
    }
    ProgramWait why = ProgramWait::kReady;
    Watch w = watched_wait(p->pidfd, POLLIN, p, limit_ms, &why);
    if (w != Watch::kDone) {
        program_stop(pid, status);
        return why == ProgramWait::kReady ? ProgramWait::kTimedOut : why;
    }
    // What the program left running in its group goes with it.
    signal_group(pid, SIGTERM);
    signal_group(pid, SIGKILL);
    *status = release(*p);
    return ProgramWait::kReady;
}

void program_stop(pid_t pid, int* status) {
    *status = -1;
    Program* p = find(pid);
    if (p == nullptr) return;
    signal_group(pid, SIGTERM);
    wait_end(*p, kProgramStopGraceMs);
    signal_group(pid, SIGKILL);
    wait_end(*p, kProgramStopGraceMs);
    *status = release(*p);
}

void programs_stop_all() {
    pid_t self = 0;  // asked only when a program is known: most processes end without one
    bool any = false;
    for (Program& p : table) {
        if (!p.used) continue;
        if (self == 0) self = getpid();
        if (p.owner != self) continue;
        signal_group(p.pid, SIGTERM);
        any = true;
    }
    if (!any) return;
    long long until = monotonic_ms() + kProgramStopGraceMs;
    for (Program& p : table) {
        if (!p.used || p.owner != self) continue;
        long long left = until - monotonic_ms();
        wait_end(p, left > 0 ? static_cast<int>(left) : 0);
        signal_group(p.pid, SIGKILL);
        release(p);
    }
}

int programs_running() {
    int n = 0;
    for (const Program& p : table)
        if (p.used && p.owner == getpid()) n++;
    return n;
}
