#include "server/accept_loop.h"

#include <alloca.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "io/child_programs.h"
#include "io/log.h"
#include "io/menud_exit.h"
#include "io/netio.h"
#include "server/accept_backoff.h"
#include "server/connection_limits.h"
#include "server/daemon.h"
#include "server/do_command.h"
#include "server/listener_control.h"
#include "server/listener_log.h"
#include "server/proxy_front.h"

namespace {

constexpr const char* kForkFailed = "3Problems forking!\tmoo\terror.host\t0\r\n.\r\n";
// Connections accepted one after another before the listener waits again (and takes the
// signals that came meanwhile): under load one wait serves many, and no socket of several
// waits long.
constexpr int kAcceptBurst = 16;
constexpr size_t kStackPage = 4096;
constexpr size_t kStackSlack = 64;  // what the alloca's own frame may still hold below the page

pid_t listener_pid = 0;  // the listening process, for its children

// Whether a connection from who is served. The ends of children are taken in the listener's
// waits: before a refusal, those that ended since are reaped, so the count is right.
Admission admission(const ClientAddress& who, bool reaps) {
    Admission verdict = connection_admission(who, !proxy_peer(who));
    if (verdict == Admission::kServe || !reaps) return verdict;
    sig_child();
    return connection_admission(who, !proxy_peer(who));
}

// One accepted connection: refused over the limits, else served by a new child. SIGCHLD is
// held (listener_hold_signals), so the child is noted before its end can be.
void hand_over(int fd, const struct sockaddr_storage& addr, const std::vector<int>& listen_fds,
               bool reaps) {
    ClientAddress who = client_address(addr);
    Admission verdict = admission(who, reaps);
    if (verdict != Admission::kServe) {
        refuse_connection(fd, verdict, who);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) serve_connection(fd, listen_fds);
    if (pid < 0) (void)writestring(fd, kForkFailed);  // the one reply; fd closes below
    connection_started(pid, who);
    close(fd);
}

// Accepts a connection waiting on listen_fd and hands it over; false when none waits (or
// accept failed).
bool accept_one(int listen_fd, const std::vector<int>& listen_fds, bool reaps) {
    struct sockaddr_storage addr = {};
    socklen_t len = sizeof addr;
    int fd = accept4(listen_fd, reinterpret_cast<struct sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return false;
        if (!accept_backoff(err) && err != EINTR) LOGGopher(-1, "Client went away");
        return false;
    }
    accept_recovered();
    hand_over(fd, addr, listen_fds, reaps);
    return true;
}

[[noreturn]] __attribute__((noinline)) void accept_for_ever(const std::vector<int>& listen_fds,
                                                            bool reaps) {
    for (;;) {
        int listen_fd = listener_wait(listen_fds);
        for (int n = 0; n < kAcceptBurst && accept_one(listen_fd, listen_fds, reaps); n++) {
        }
    }
}

}  // namespace

void serve_connection(int fd, const std::vector<int>& listen_fds) {
    listener_release_signals_in_child();
    install_connection_signals();
    for (int listen_fd : listen_fds) close(listen_fd);
    // The programs of this request stop when the listener does.
    program_watch_listener(listener_pid);
    listener_log_release();
    while (do_command(fd) != 0) {
    }
    menud_exit_served(0);
}

void server_accept_loop(const std::vector<int>& listen_fds, bool reaps) {
    listener_pid = getpid();
    listener_log_reserve();
    listener_hold_signals(reaps);
    // Each page of stack the listener writes after a fork is copied for it while the child
    // lives. The loop and the calls down to fork take far less than a page: they start at the
    // top of one, so that they never straddle two, wherever the stack began (its start moves
    // with the size of the command line and the environment).
    char here;
    size_t into_page = reinterpret_cast<uintptr_t>(&here) % kStackPage;
    volatile char* below = static_cast<char*>(alloca(into_page + kStackSlack));
    below[0] = 0;
    accept_for_ever(listen_fds, reaps);
}
