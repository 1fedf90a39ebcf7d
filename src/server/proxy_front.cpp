/*
 * Decides whether a connection comes from a listed balancer and, if it does, takes its header
 * straight off the socket and makes the address found there the current peer. This has to run
 * before anything else reads the connection, because the header precedes the request or handshake
 * bytes.
 */
#include "server/proxy_front.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "config/server_config.h"
#include "io/byte_source.h"
#include "io/client_deadline.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/sockets.h"
#include "server/proxy_header.h"

namespace {

// The connection read without any buffer of its own: what the header reader does not take
// stays in the socket for the request reader or the TLS handshake.
class UnbufferedSocket : public ByteSource {
  public:
    explicit UnbufferedSocket(int fd) : fd_(fd) {}
    [[nodiscard]] int readbuf(char* dst, int n) override {
        int got = 0;
        while (got < n) {
            // The call itself never blocks: with no data pending, the loop waits in
            // client_deadline_wait, so a silent peer is held to the deadline.
            ssize_t rc = recv(fd_, dst + got, static_cast<size_t>(n - got), MSG_DONTWAIT);
            if (rc > 0) {
                got += static_cast<int>(rc);
                continue;
            }
            // End of stream yields a short count, which the header readers compare with the count
            // they need.
            if (rc == 0) return got;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (client_deadline_wait(fd_, POLLIN) < 0) return -1;
        }
        return got;
    }

  private:
    int fd_;
};

bool proxy_from_on() {
    return Config && Config->proxy_from.count() > 0;
}

}  // namespace

bool proxy_peer(const ClientAddress& who) {
    if (!proxy_from_on() || (who.family != AF_INET && who.family != AF_INET6)) return false;
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(who.family, who.bytes, text, sizeof text);
    return SiteNames(Config->proxy_from, nullptr, text);
}

bool proxy_front(int sock) {
    if (!proxy_from_on() || !SiteNames(Config->proxy_from, CurrentPeerLookup(), CurrentPeerIP))
        return true;
    UnbufferedSocket src(sock);
    ProxyHeader header = read_proxy_header(src);
    if (!header.valid) {
        LOGGopher(sock, "No valid PROXY header from %s: connection refused", CurrentPeerIP);
        return false;
    }
    // A valid header without a source leaves the balancer's own address in place.
    if (header.has_source) SOCKsetPeer(header.source);
    return true;
}
