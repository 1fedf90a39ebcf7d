#include "io/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/debug.h"
#include "io/error.h"
#include "io/globals.h"
#include "io/strformat.h"
#include "io/unique_fd.h"

namespace {

constexpr int kListenBacklog = 5;   // a data connection waits for one peer
constexpr int kHostNameRoom = 100;  // this host's name when listening for a data connection
constexpr int kDNSNameMax = 256;    // the name SOCKgetDNSname returns

// A socket that cannot be set up ends the process through err_sys (err_quit when no system
// call failed): the system log, the transfer log, the pid file removed. The same report goes
// to standard error first: whoever starts the server in the foreground sees there why it did
// not start.
[[noreturn]] void fatal(const std::string& message, bool system_error = true) {
    int saved = errno;
    if (system_error)
        std::fprintf(stderr, "%s: %s\n", message.c_str(), std::strerror(saved));
    else
        std::fprintf(stderr, "%s\n", message.c_str());
    errno = saved;
    if (system_error) err_sys("%s", message.c_str());
    err_quit("%s", message.c_str());
}

// The first IPv4 address of name; false when it has none.
bool lookup_ipv4(const char* name, struct in_addr* out) {
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || res == nullptr) return false;
    *out = reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

// Whether a forward lookup of name gives the address whose text is `text` among its addresses.
bool resolves_to(const char* name, const std::string& text) {
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0) return false;
    bool found = false;
    for (struct addrinfo* ai = res; ai != nullptr && !found; ai = ai->ai_next)
        found = SOCKaddressText(ai->ai_addr) == text;
    freeaddrinfo(res);
    return found;
}

// An IPv4 client of a dual-stack socket as the IPv4 address it is.
socklen_t unmapped(struct sockaddr_storage& addr, socklen_t len) {
    if (addr.ss_family != AF_INET6) return len;
    const auto in6 = reinterpret_cast<const struct sockaddr_in6&>(addr);
    if (!IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return len;
    struct sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_port = in6.sin6_port;
    std::memcpy(&in.sin_addr, in6.sin6_addr.s6_addr + 12, sizeof in.sin_addr);
    addr = {};
    std::memcpy(&addr, &in, sizeof in);
    return sizeof in;
}

[[noreturn]] void bind_failed(const char* address, int port) {
    // The address and the port tell the administrator which of several servers, or which
    // setting, is in the way.
    fatal(strformat("server: can't bind local address %s port %d", address, port));
}

// Copies text into dst of `size` bytes; false (dst untouched) when it does not fit.
bool copy_whole(char* dst, int size, const char* text) {
    size_t len = std::strlen(text);
    if (dst == nullptr || size <= 0 || len >= static_cast<size_t>(size)) return false;
    std::memcpy(dst, text, len + 1);
    return true;
}

void set_int_option(int s, int level, int name, int value) {
    setsockopt(s, level, name, &value, sizeof value);
}

}  // namespace

int SOCKbind_to_port(int port) {
    return SOCKbind_address("0.0.0.0", port);
}

int SOCKbind_address(const char* address, int port) {
    bool any = address == nullptr || *address == '\0';
    struct sockaddr_storage addr = {};
    socklen_t len = 0;
    auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&addr);
    auto* in = reinterpret_cast<struct sockaddr_in*>(&addr);
    if (any || inet_pton(AF_INET6, address, &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof *in6;
    } else if (inet_pton(AF_INET, address, &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof *in;
    } else {
        fatal(strformat("server: %s is not an IPv4 or IPv6 address", address), false);
    }
    int s = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0 && any && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
        // A host without IPv6 listens on every IPv4 address.
        addr = {};
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_ANY);
        in->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof *in;
        address = "0.0.0.0";
        s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (s < 0) fatal("server: can't open stream socket");
    int reuse = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) < 0)
        fatal("server: can't set REUSEADDR!");
    // The socket on every address takes IPv4 clients too; one on an IPv6 address takes only
    // its own, so that it can stand beside one on an IPv4 address.
    if (addr.ss_family == AF_INET6) set_int_option(s, IPPROTO_IPV6, IPV6_V6ONLY, any ? 0 : 1);
    if (bind(s, reinterpret_cast<struct sockaddr*>(&addr), len) < 0)
        bind_failed(any ? "::" : address, port);
    SOCKlinger(s, 0);
    return s;
}

bool SOCKisAddress(const char* text) {
    unsigned char buf[sizeof(struct in6_addr)];
    return text != nullptr &&
           (inet_pton(AF_INET, text, buf) == 1 || inet_pton(AF_INET6, text, buf) == 1);
}

std::string SOCKaddressText(const struct sockaddr* addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const struct sockaddr_in*>(addr)->sin_addr, text,
                  sizeof text);
    } else if (addr->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(addr);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            inet_ntop(AF_INET, in6->sin6_addr.s6_addr + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    return text;
}

void SOCKlinger(int s, int onoff) {
    struct linger l = {};
    l.l_onoff = onoff;
    l.l_linger = 0;
    if (setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) < 0)
        fatal("server: can't turn off linger sockopt");
}

int SOCKlistenBacklog(int s) {
    return listen(s, SOMAXCONN) < 0 ? -1 : 0;
}

int SOCKlisten(struct sockaddr_in* addr, const struct sockaddr_in* local) {
    if (addr == nullptr) return -2;
    UniqueFd s(SOCKbind_to_port(0));
    if (listen(s.get(), kListenBacklog) < 0) return -2;
    socklen_t len = sizeof *addr;
    if (getsockname(s.get(), reinterpret_cast<struct sockaddr*>(addr), &len) < 0) return -2;
    if (local != nullptr) {
        addr->sin_addr = local->sin_addr;
    } else {
        char host[kHostNameRoom + 1] = {};
        // Without an address for this host's name a peer could not reach the socket.
        if (gethostname(host, kHostNameRoom) < 0 || !lookup_ipv4(host, &addr->sin_addr)) return -2;
    }
    return s.release();
}

int SOCKaccept(int s, struct sockaddr_in* addr) {
    if (DEBUG) Debugf("Here we go...\n");
    struct sockaddr_in peer = {};
    if (addr != nullptr) peer = *addr;
    socklen_t len = sizeof peer;
    int c;
    do {
        c = accept4(s, reinterpret_cast<struct sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    close(s);
    return c < 0 ? -4 : c;
}

bool SOCKipv4Address(const char* host, struct in_addr* out) {
    return inet_pton(AF_INET, host, out) == 1 || lookup_ipv4(host, out);
}

int SOCKconnect(const char* host, int port) {
    return SOCKconnect(host, port, -1);
}

int SOCKconnect(const char* host, int port, int limit_ms) {
    if (host == nullptr || *host == '\0') return -5;
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (!SOCKipv4Address(host, &addr.sin_addr)) return -2;
    UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) return -3;
    struct linger l = {};
    setsockopt(s.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    set_int_option(s.get(), SOL_SOCKET, SO_REUSEADDR, 1);
    set_int_option(s.get(), SOL_SOCKET, SO_KEEPALIVE, 1);
    if (limit_ms < 0) {
        if (connect(s.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0) return -4;
        return s.release();
    }
    int flags = fcntl(s.get(), F_GETFL);
    if (flags < 0 || fcntl(s.get(), F_SETFL, flags | O_NONBLOCK) < 0) return -3;
    if (connect(s.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0) {
        if (errno != EINPROGRESS) return -4;
        struct pollfd p = {s.get(), POLLOUT, 0};
        int ready;
        while ((ready = poll(&p, 1, limit_ms)) < 0 && errno == EINTR) {
        }
        if (ready == 0) return -6;
        int error = 0;
        socklen_t len = sizeof error;
        if (ready < 0 || getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &len) < 0 || error != 0)
            return -4;
    }
    if (fcntl(s.get(), F_SETFL, flags) < 0) return -3;
    return s.release();
}

int SOCKgetPort(int s) {
    struct sockaddr_storage addr = {};
    socklen_t len = sizeof addr;
    if (getsockname(s, reinterpret_cast<struct sockaddr*>(&addr), &len) < 0) return -1;
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<struct sockaddr_in6*>(&addr)->sin6_port);
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<struct sockaddr_in*>(&addr)->sin_port);
    return -1;
}

std::string SOCKgetDNSname(const char* suffix, const char* configured) {
    if (configured != nullptr && *configured != '\0') return configured;
    char host[kDNSNameMax + 1] = {};
    if (gethostname(host, kDNSNameMax) < 0) fatal("Cannot determine the name of this host", false);
    std::string name = host;
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) == 0 && res != nullptr) {
        std::string canon = res->ai_canonname != nullptr ? res->ai_canonname : "";
        freeaddrinfo(res);
        if (canon.size() > name.size()) return canon.substr(0, kDNSNameMax);
    }
    return name + (suffix != nullptr ? suffix : "");
}

void SOCKnetnames(int s, char* name, int namelen, char* ip, int iplen) {
    struct sockaddr_storage peer = {};
    socklen_t len = sizeof peer;
    if (getpeername(s, reinterpret_cast<struct sockaddr*>(&peer), &len) < 0) return;
    SOCKaddressNames(peer, name, namelen, ip, iplen);
}

void SOCKaddressNames(const struct sockaddr_storage& addr, char* name, int namelen, char* ip,
                      int iplen) {
    if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) return;
    struct sockaddr_storage peer = addr;
    socklen_t len = unmapped(peer, addr.ss_family == AF_INET6 ? sizeof(struct sockaddr_in6)
                                                              : sizeof(struct sockaddr_in));
    std::string text = SOCKaddressText(reinterpret_cast<struct sockaddr*>(&peer));
    if (ip != nullptr && iplen > 0) snprintf(ip, static_cast<size_t>(iplen), "%s", text.c_str());
    if (name == nullptr || namelen <= 0) return;
    // A reverse name is believed only when it leads back to the peer; a cut name would be
    // another name, so a name that does not fit falls back to the address too.
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<struct sockaddr*>(&peer), len, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) == 0 &&
        resolves_to(host, text) && copy_whole(name, namelen, host))
        return;
    snprintf(name, static_cast<size_t>(namelen), "%s", text.c_str());
}

void SOCKsetPeer(const struct sockaddr_storage& addr) {
    CurrentPeerName[0] = '\0';
    CurrentPeerIP[0] = '\0';
    CurrentPeerNamePending = 0;
    if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) return;
    SOCKaddressNames(addr, nullptr, 0, CurrentPeerIP, kPeerIPMax);
    std::snprintf(CurrentPeerName, sizeof CurrentPeerName, "%s", CurrentPeerIP);
    CurrentPeerAddress = addr;
    CurrentPeerNamePending = 1;
}

void SOCKsetPeerOf(int sock) {
    struct sockaddr_storage peer = {};
    socklen_t len = sizeof peer;
    if (getpeername(sock, reinterpret_cast<struct sockaddr*>(&peer), &len) < 0)
        peer.ss_family = AF_UNSPEC;
    SOCKsetPeer(peer);
}

const char* CurrentPeerLookup() {
    if (CurrentPeerNamePending) {
        CurrentPeerNamePending = 0;
        SOCKaddressNames(CurrentPeerAddress, CurrentPeerName, sizeof CurrentPeerName, nullptr, 0);
    }
    return CurrentPeerName;
}

void SOCKprepareLookups() {
    res_init();
    sethostent(0);
    endhostent();
    // The look-ups of a connection, once, for the loopback address: the C library then also
    // knows whether a name service cache daemon answers, and children no longer open a socket
    // to ask it twice per connection (a daemon started later is used after a restart).
    struct sockaddr_in loopback = {};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    struct sockaddr_storage addr = {};
    std::memcpy(&addr, &loopback, sizeof loopback);
    char name[NI_MAXHOST];
    char ip[INET6_ADDRSTRLEN];
    SOCKaddressNames(addr, name, sizeof name, ip, sizeof ip);
}
