#include "server/accept_loop.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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

// One accepted connection: refused over the limits, else served by a new child.
void hand_over(int fd, const struct sockaddr_storage& addr, const std::vector<int>& listen_fds,
               bool reaps) {
    ChildSignalsHeld held;  // the child must be noted before its end can be
    ClientAddress who = client_address(addr);
    Admission verdict = connection_admission(who, !proxy_peer(who));
    if (verdict != Admission::kServe) {
        refuse_connection(fd, verdict, who);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        held.restore();
        serve_connection(fd, listen_fds);
    }
    if (pid < 0) (void)writestring(fd, kForkFailed);  // the one reply; fd closes below
    connection_started(pid, who);
    if (reaps) sig_child();
    close(fd);
}

}  // namespace

void serve_connection(int fd, const std::vector<int>& listen_fds) {
    install_connection_signals();
    for (int listen_fd : listen_fds) close(listen_fd);
    // The programs of this request stop when the listener does.
    program_watch_listener(getppid());
    listener_log_release();
    while (do_command(fd) != 0) {
    }
    menud_exit_served(0);
}

void server_accept_loop(const std::vector<int>& listen_fds, bool reaps) {
    listener_log_reserve();
    for (;;) {
        int listen_fd = listener_wait(listen_fds);
        struct sockaddr_storage addr = {};
        socklen_t len = sizeof addr;
        int fd = accept4(listen_fd, reinterpret_cast<struct sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) continue;
            if (!accept_backoff(err) && err != EINTR) LOGGopher(-1, "Client went away");
            continue;
        }
        accept_recovered();
        hand_over(fd, addr, listen_fds, reaps);
    }
}
