#include "io/send_file.h"

#include <poll.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>

#include "io/client_deadline.h"
#include "io/http_reply.h"
#include "io/netio.h"
#include "io/tls_connection.h"
#include "io/unique_fd.h"

namespace {

// A known length goes in one sendfile call (up to kSendMax bytes, less than the system takes);
// a file sent up to its end, kSendChunk bytes a call.
constexpr off_t kSendMax = 1 << 30;
constexpr off_t kSendChunk = 1 << 20;
constexpr int kCopyBuf = 8192;

// The read and write loop, for files and connections sendfile does not take.
int copy_range(int sock, int fd, off_t offset, off_t len) {
    char buf[kCopyBuf];
    while (len != 0) {
        size_t want = len < 0 || len > kCopyBuf ? kCopyBuf : static_cast<size_t>(len);
        ssize_t n = pread(fd, buf, want, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        if (writen(sock, buf, static_cast<int>(n)) != n) return -1;
        offset += n;
        if (len > 0) len -= n;
    }
    return 0;
}

void wait_writable(int fd) {
    struct pollfd p = {fd, POLLOUT, 0};
    poll(&p, 1, -1);
}

}  // namespace

int send_file_range(int sock, int fd, off_t start, off_t len) {
    bool drop = false;
    if (http_reply_before_write(sock, &drop) != 0) return -1;
    if (drop) return 0;
    // sendfile would bypass the session: a TLS connection gets reads and writes.
    if (tls_on(sock)) return copy_range(sock, fd, start, len);
    off_t offset = start;
    // Under a client deadline the connection is written without blocking, so that no call
    // waits past it; poll decides when there is room again.
    bool deadline = client_deadline_active();
    NonBlocking guard(deadline ? sock : -1);
    while (len != 0) {
        if (deadline && client_deadline_check() < 0) return -1;
        off_t most = len < 0 ? kSendChunk : len < kSendMax ? len : kSendMax;
        size_t want = static_cast<size_t>(most);
        ssize_t n = sendfile(sock, fd, &offset, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // poll only when the connection has no room: a call that can send goes ahead.
            if (!deadline)
                wait_writable(sock);
            else if (client_deadline_wait(sock, POLLOUT) < 0)
                return -1;
            continue;
        }
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) return copy_range(sock, fd, offset, len);
        if (n < 0) return -1;
        if (n == 0) return 0;
        if (len > 0) len -= n;
    }
    return 0;
}
