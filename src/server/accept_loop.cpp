#include "server/accept_loop.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "io/log.h"
#include "io/menud_exit.h"
#include "io/netio.h"
#include "server/daemon.h"
#include "server/do_command.h"

namespace {

constexpr const char* kForkFailed = "3Problems forking!\tmoo\terror.host\t0\r\n.\r\n";

}  // namespace

void serve_connection(int fd, int listen_fd) {
    install_connection_signals();
    if (listen_fd >= 0) close(listen_fd);
    while (do_command(fd) != 0) {
    }
    menud_exit_served(0);
}

void server_accept_loop(int listen_fd, bool reaps) {
    for (;;) {
        struct sockaddr_in addr;
        socklen_t len = sizeof addr;
        int fd = accept4(listen_fd, reinterpret_cast<struct sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR) LOGGopher(-1, "Client went away");
            continue;
        }
        pid_t pid = fork();
        if (pid == 0) serve_connection(fd, listen_fd);
        if (pid < 0) writestring(fd, kForkFailed);
        if (reaps) sig_child();
        close(fd);
    }
}
