#include "io/lingering_close.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>

#include "io/client_deadline.h"
#include "io/tls_connection.h"

namespace {

constexpr int kDrainBufSize = 4096;
constexpr long kDrainMax = 1 << 20;  // a client that sends more than this is not waited for

int g_kept = -1;  // the connection end_reply_and_close kept for its lingering close

// Reads and drops input until the client closes, the time is up or too much came.
void drain(int fd, int linger_ms) {
    char buf[kDrainBufSize];
    long long until = monotonic_ms() + linger_ms;
    long dropped = 0;
    while (dropped < kDrainMax) {
        long long left = until - monotonic_ms();
        if (left <= 0) return;
        struct pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return;  // the client closed its side, or the connection broke
        dropped += n;
    }
}

}  // namespace

void lingering_close(int fd, int linger_ms) {
    if (fd < 0) return;
    tls_finish(fd);
    if (shutdown(fd, SHUT_WR) == 0) drain(fd, linger_ms);
    close(fd);
}

void end_reply_and_close(int fd) {
    if (fd < 0) return;
    tls_finish(fd);
    if (shutdown(fd, SHUT_WR) != 0) {
        close(fd);
        return;
    }
    if (g_kept >= 0) close(g_kept);
    g_kept = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
}

void finish_lingering_close(int linger_ms) {
    if (g_kept < 0) return;
    int fd = g_kept;
    g_kept = -1;
    drain(fd, linger_ms);
    close(fd);
}

ConnectionId connection_id(int fd) {
    ConnectionId id;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return id;
    id.fd = fd;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
}

bool connection_open(const ConnectionId& id) {
    struct stat st;
    if (id.fd < 0 || fstat(id.fd, &st) != 0) return false;
    return st.st_dev == id.dev && st.st_ino == id.ino;
}
