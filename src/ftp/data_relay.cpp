#include "ftp/data_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ftp/ftp_gateway.h"
#include "io/client_deadline.h"
#include "io/netio.h"
#include "io/unique_fd.h"

namespace {

constexpr int kPipeSize = 1 << 20;  // bytes moved through the kernel per round

RelayEnd copy_through_buffer(FtpSession& ftp, int sock) {
    char buf[kFTPcopyChunk];
    for (;;) {
        int n = FTPread(ftp, buf, sizeof buf);
        if (n == 0) return RelayEnd::kDataEnded;
        if (n < 0) return RelayEnd::kDataFailed;
        if (writen(sock, buf, n) != n) return RelayEnd::kClientFailed;
    }
}

// Waits until the data connection can be read (when the pipe has room and the data has not
// ended) or the client can be written (when the pipe holds bytes).
int wait_either(int datafd, bool want_in, int sock, bool want_out) {
    if (want_in && !want_out) return FTPwait(datafd, POLLIN);
    if (want_out && !want_in) return FTPwait(sock, POLLOUT);
    // Both: poll them together, but never past the deadline.
    if (client_deadline_check() < 0) return -1;
    struct pollfd p[2] = {{datafd, POLLIN, 0}, {sock, POLLOUT, 0}};
    while (poll(p, 2, 1000) == 0)
        if (client_deadline_check() < 0) return -1;
    return 0;
}

}  // namespace

RelayEnd FTPrelayText(FtpSession& ftp, int sock, bool* open_line) {
    char in[kFTPcopyChunk];
    std::string out;
    bool line_start = true;
    for (;;) {
        *open_line = !line_start;
        int n = FTPread(ftp, in, sizeof in);
        if (n == 0) return RelayEnd::kDataEnded;
        if (n < 0) return RelayEnd::kDataFailed;
        out.clear();
        const char* p = in;
        const char* end = in + n;
        while (p < end) {
            if (line_start && *p == '.') out += '.';
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const char* next = lf != nullptr ? lf + 1 : end;
            out.append(p, next);
            line_start = lf != nullptr;
            p = next;
        }
        if (writen(sock, out.data(), static_cast<int>(out.size())) != static_cast<int>(out.size()))
            return RelayEnd::kClientFailed;
    }
}

RelayEnd FTPrelayData(FtpSession& ftp, int sock) {
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) < 0) return copy_through_buffer(ftp, sock);
    UniqueFd pipe_in(p[1]), pipe_out(p[0]);
    int room = fcntl(p[1], F_SETPIPE_SZ, kPipeSize);
    if (room <= 0) room = fcntl(p[1], F_GETPIPE_SZ);
    NonBlocking data(ftp.datafd), client(sock);
    bool moved = false, ended = false;
    ssize_t inpipe = 0;
    // Both ends move at once: the pipe fills from the data connection while it drains to the
    // client.
    while (!ended || inpipe > 0) {
        if (client_deadline_check() < 0) return RelayEnd::kDataFailed;
        bool progress = false;
        if (!ended && inpipe < room) {
            ssize_t n =
                splice(ftp.datafd, nullptr, pipe_in.get(), nullptr,
                       static_cast<size_t>(room - inpipe), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                inpipe += n;
                moved = progress = true;
            } else if (n == 0) {
                ended = progress = true;
            } else if (errno != EAGAIN && errno != EINTR) {
                // A connection the kernel cannot splice is copied through a buffer.
                if (!moved && errno == EINVAL) return copy_through_buffer(ftp, sock);
                return RelayEnd::kDataFailed;
            }
        }
        if (inpipe > 0) {
            ssize_t m = splice(pipe_out.get(), nullptr, sock, nullptr, static_cast<size_t>(inpipe),
                               SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (m > 0) {
                inpipe -= m;
                progress = true;
            } else if (m == 0 || (errno != EAGAIN && errno != EINTR)) {
                return RelayEnd::kClientFailed;
            }
        }
        if (!progress && wait_either(ftp.datafd, !ended && inpipe<room, sock, inpipe> 0) < 0)
            return RelayEnd::kDataFailed;
    }
    return RelayEnd::kDataEnded;
}
