/*
 * Reads a connection's input through one buffered stream and writes its output in full. The read
 * functions ask CheckGfio for the stream on each call, so bytes buffered by one call reach the
 * next while the descriptor stays the same. The write functions all end in write_all, which lets
 * http_reply_before_write stop or swallow the data, then passes it to TLS or loops until
 * everything is out, under the client deadline if one is active.
 */
#include "io/netio.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "io/debug.h"
#include "io/globals.h"
#include "io/http_reply.h"
#include "io/tls_connection.h"

FileStreamPtr Gfio;
int Oldsockfd = -1;

FileStream* CheckGfio(int fd) {
    // A stream that could not be made leaves Gfio empty, so the next call tries again even for the
    // same descriptor.
    if (Gfio && fd == Oldsockfd) return Gfio.get();
    Oldsockfd = fd;
    // What was buffered for the previous descriptor is dropped with its stream.
    Gfio.reset();
    Gfio = FIOopenfd(fd, 1);
    return Gfio.get();
}

void SetGfioSource(int fd, int read_fd) {
    Gfio.reset();
    Gfio = FIOopenfd(read_fd, 1);
    // Records fd, not read_fd: later reads name the connection, and CheckGfio would otherwise
    // replace this stream with one over fd.
    Oldsockfd = fd;
}

int readline(int fd, char* buf, int max) {
    FileStream* s = CheckGfio(fd);
    if (s == nullptr) return -1;
    int rc = s->readline(buf, max);
    if (DEBUG && max > 0) Debugf("readline: %s\n", buf);
    return rc;
}

int readtoken(int fd, char* buf, int max, char zapchar) {
    FileStream* s = CheckGfio(fd);
    if (s == nullptr) return -1;
    int rc = s->readtoken(buf, max, zapchar);
    if (DEBUG && max > 0) Debugf("readtoken: %s\n", buf);
    return rc;
}

int readrecvbuf(int fd, char* buf, int n) {
    FileStream* s = CheckGfio(fd);
    if (s == nullptr) return -1;
    return s->readbuf(buf, n);
}

namespace {

// One send on a socket, else one write; flags are the socket's (MSG_MORE, MSG_DONTWAIT).
ssize_t send_or_write(int fd, const char* p, size_t n, int flags) {
    if (flags == 0) return write(fd, p, n);
    ssize_t rc = send(fd, p, n, flags);
    if (rc < 0 && errno == ENOTSOCK) return write(fd, p, n);
    return rc;
}

// One write that cannot block past the client deadline: a socket is written without
// blocking (poll waits only when it has no room), anything else with no more than fits once
// poll has found room.
ssize_t write_within_deadline(int fd, const char* p, int left, int more) {
    if (client_deadline_check() < 0) return -2;
    ssize_t rc = send(fd, p, static_cast<size_t>(left), MSG_DONTWAIT | more);
    if (rc >= 0) return rc;
    // errno is read here because the wait below may change it.
    bool socket = errno != ENOTSOCK;
    if (socket && errno != EAGAIN && errno != EWOULDBLOCK) return rc;
    if (client_deadline_wait(fd, POLLOUT) < 0) return -2;
    if (socket) return send(fd, p, static_cast<size_t>(left), MSG_DONTWAIT | more);
    // Poll promises a pipe room for only PIPE_BUF bytes, and a larger write could block: with
    // PIPE_BUF 4096, 10000 bytes go out as 4096, 4096 and 1808.
    return write(fd, p, static_cast<size_t>(left < PIPE_BUF ? left : PIPE_BUF));
}

// writen; more is MSG_MORE or 0.
int write_all(int fd, const void* buf, int n, int more) {
    bool drop = false;
    if (http_reply_before_write(fd, &drop) != 0) return -1;
    // Dropped data counts as written, so callers carry on.
    if (drop) return n;
    if (tls_on(fd))
        return tls_write(fd, static_cast<const char*>(buf), static_cast<size_t>(n)) == n ? n : -1;
    const char* p = static_cast<const char*>(buf);
    int left = n;
    while (left > 0) {
        ssize_t rc;
        if (client_deadline_active()) {
            rc = write_within_deadline(fd, p, left, more);
            if (rc == -2) return -1;
            // The room poll saw can be gone again; the next round checks the deadline anew, so
            // this cannot repeat past it.
            if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        } else {
            rc = send_or_write(fd, p, static_cast<size_t>(left), more);
        }
        if (rc < 0 && errno == EINTR) continue;
        // A result of 0 ends the loop too, and bytes already sent are not reported.
        if (rc <= 0) return static_cast<int>(rc);
        p += rc;
        left -= static_cast<int>(rc);
    }
    return n;
}

}  // namespace

int writen(int fd, const void* buf, int n) {
    return write_all(fd, buf, n, 0);
}

int writen_more(int fd, const void* buf, int n) {
    return write_all(fd, buf, n, MSG_MORE);
}

int writestring(int fd, const char* text) {
    if (text == nullptr) return 0;
    if (DEBUG) Debugf("writing: %s\n", text);
    size_t len = std::strlen(text);
    while (len > 0) {
        // writen counts in int, so 3000000000 bytes go as 2147483647 and then 852516353.
        int chunk = len > INT_MAX ? INT_MAX : static_cast<int>(len);
        if (writen(fd, text, chunk) != chunk) {
            if (DEBUG) Debugf("writestring: writen failed\n");
            return -1;
        }
        text += chunk;
        len -= static_cast<size_t>(chunk);
    }
    return 0;
}
