/*
 * Runs the SOCK functions on real sockets over loopback, so no outside network is needed to
 * connect. Listeners bind to port 0, the kernel picks a free port, and SOCKgetPort reads it back
 * for the client; the order is bind, listen, connect, accept. Other tests cover failure codes,
 * fatal errors and the peer's name, whose lookup waits until it is asked for.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "io/globals.h"
#include "io/log.h"
#include "io/netio.h"
#include "io/sockets.h"
#include "io/unique_fd.h"
#include "io_globals_guard.h"

namespace {

bool close_on_exec(int fd) {
    // The descriptor must be open: fcntl gives -1 for a bad one, and -1 has this bit set too. The
    // callers check it first.
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

struct sockaddr_in loopback(int port) {
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// What reaches the system log, on standard error after what the process wrote there itself.
void syslog_to_stderr(int priority, const char* text) {
    // The priority is printed as a number, so an error (LOG_ERR) shows as 3 in the expected texts
    // below.
    std::fprintf(stderr, "syslog %d: %s\n", priority, text);
}

}  // namespace

TEST(Sockets, ConnectAndAcceptOverLoopback) {
    UniqueFd listener(SOCKbind_to_port(0));
    ASSERT_TRUE(listener);
    EXPECT_TRUE(close_on_exec(listener.get()));
    ASSERT_EQ(SOCKlistenBacklog(listener.get()), 0);
    int port = SOCKgetPort(listener.get());
    ASSERT_GT(port, 0);

    // The kernel completes the connection from the listen queue, so one thread can connect first
    // and accept afterwards.
    UniqueFd client(SOCKconnect("127.0.0.1", port));
    ASSERT_TRUE(client) << client.get();
    EXPECT_TRUE(close_on_exec(client.get()));
    struct sockaddr_in addr = loopback(0);
    // Ownership is released because SOCKaccept closes the listening socket itself; the UniqueFd
    // would otherwise close that number again.
    UniqueFd server(SOCKaccept(listener.release(), &addr));
    ASSERT_TRUE(server);
    EXPECT_TRUE(close_on_exec(server.get()));

    EXPECT_EQ(writestring(client.get(), "hello\r\n"), 0);
    char buf[64];
    EXPECT_EQ(readline(server.get(), buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "hello\r\n");
    Gfio.reset();
}

TEST(Sockets, ConnectFailureCodes) {
    EXPECT_EQ(SOCKconnect("", 70), -5);
    EXPECT_EQ(SOCKconnect(nullptr, 70), -5);
    // A port nobody listens on: take a free one and give it back.
    int port;
    {
        // Bound but never listening, and closed at the end of the block, so the connect below is
        // refused and gives -4.
        UniqueFd s(SOCKbind_to_port(0));
        port = SOCKgetPort(s.get());
    }
    EXPECT_EQ(SOCKconnect("127.0.0.1", port), -4);
    EXPECT_EQ(SOCKgetPort(-1), -1);
}

TEST(Sockets, ListenReportsTheControlConnectionsLocalAddress) {
    struct sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    struct sockaddr_in addr = {};
    int s = SOCKlisten(&addr, &local);
    ASSERT_GE(s, 0);
    EXPECT_EQ(addr.sin_addr.s_addr, local.sin_addr.s_addr);
    // sin_port is in network byte order and SOCKgetPort answers in host order, hence the ntohs.
    EXPECT_EQ(ntohs(addr.sin_port), SOCKgetPort(s));

    UniqueFd peer(SOCKconnect("127.0.0.1", ntohs(addr.sin_port)));
    ASSERT_TRUE(peer);
    UniqueFd data(SOCKaccept(s, &addr));
    EXPECT_TRUE(data);
    // The listening socket was closed by the accept.
    EXPECT_EQ(fcntl(s, F_GETFD), -1);
}

TEST(Sockets, AcceptOnABadSocketGivesMinusFour) {
    EXPECT_EQ(SOCKaccept(-1, nullptr), -4);
}

TEST(Sockets, BindFailureEndsTheProcessWithItsMessage) {
    // The port is held by a listening socket, so a second bind to the same address and port fails
    // with "Address already in use".
    UniqueFd busy(SOCKbind_to_port(0));
    ASSERT_EQ(SOCKlistenBacklog(busy.get()), 0);
    int port = SOCKgetPort(busy.get());
    // On standard error for whoever started the server, then in the system log (err_sys).
    std::string bind = "server: can't bind local address 0.0.0.0 port " + std::to_string(port);
    // The sink is set inside the statement, which runs in the child process, so the parent's log
    // is untouched. The pattern is anchored at both ends: the two messages must come in this order
    // with nothing else around them. The parentheses are escaped because they would group in a
    // regular expression.
    EXPECT_EXIT(
        {
            LOGsetSyslogSink(syslog_to_stderr);
            (void)SOCKbind_to_port(port);  // the failed bind ends the process
        },
        testing::ExitedWithCode(1),
        "^" + bind + ": Address already in use\nsyslog 3: " + bind +
            " \\(Address already in use\\)\n$");
    EXPECT_EXIT(
        {
            LOGsetSyslogSink(syslog_to_stderr);
            SOCKlinger(-1, 0);
        },
        testing::ExitedWithCode(1),
        "^server: can't turn off linger sockopt: Bad file descriptor\nsyslog 3: server: can't "
        "turn off linger sockopt \\(Bad file descriptor\\)\n$");
}

TEST(SOCKgetDNSname, ConfiguredAliasIsReturnedAsItStands) {
    // The alias could not be a host name, so getting it back shows that it is neither looked up
    // nor checked.
    EXPECT_EQ(SOCKgetDNSname("", "not a resolvable name!"), "not a resolvable name!");
    // One byte more than gethostname may fill, and zeroed, so the name is terminated even at full
    // length.
    char host[257] = {};
    ASSERT_EQ(gethostname(host, 256), 0);
    std::string name = SOCKgetDNSname("", "");
    // The host name itself, or a longer canonical form of it.
    EXPECT_GE(name.size(), std::strlen(host));
    if (name.size() == std::strlen(host)) {
        EXPECT_EQ(name, host);
    }
}

TEST(SOCKnetnames, LoopbackPeerGetsItsAddressAndAConfirmedName) {
    UniqueFd listener(SOCKbind_to_port(0));
    ASSERT_EQ(SOCKlistenBacklog(listener.get()), 0);
    UniqueFd client(SOCKconnect("127.0.0.1", SOCKgetPort(listener.get())));
    ASSERT_TRUE(client);
    UniqueFd server(SOCKaccept(listener.release(), nullptr));
    ASSERT_TRUE(server);

    char name[256] = "unchanged";
    char ip[16] = "unchanged";
    SOCKnetnames(server.get(), name, sizeof name, ip, sizeof ip);
    EXPECT_STREQ(ip, "127.0.0.1");
    // Whether loopback has a confirmed name depends on the machine's resolver; without one, name
    // holds the address and there is nothing to trace back.
    if (std::strcmp(name, "127.0.0.1") != 0) {
        // A name is kept only when it leads back to the peer.
        struct addrinfo hints = {};
        hints.ai_family = AF_INET;
        struct addrinfo* res = nullptr;
        ASSERT_EQ(getaddrinfo(name, nullptr, &hints, &res), 0) << name;
        bool back = false;
        for (auto* ai = res; ai != nullptr; ai = ai->ai_next)
            back = back || reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr ==
                               htonl(INADDR_LOOPBACK);
        freeaddrinfo(res);
        EXPECT_TRUE(back) << name;
    }
    // A bad descriptor must leave the name buffer as it was.
    char untouched[16] = "unchanged";
    SOCKnetnames(-1, untouched, sizeof untouched, ip, sizeof ip);
    EXPECT_STREQ(untouched, "unchanged");
}

TEST(SOCKsetPeer, TheNameIsLookedUpWhenFirstAskedFor) {
    IoGlobalsGuard guard;
    struct sockaddr_storage addr = {};
    auto& in = reinterpret_cast<struct sockaddr_in&>(addr);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The name depends on the machine, so the expected value comes from a direct lookup of the
    // same address.
    char want[256] = "";
    SOCKaddressNames(addr, want, sizeof want, nullptr, 0);

    SOCKsetPeer(addr);
    EXPECT_STREQ(CurrentPeerIP, "127.0.0.1");
    EXPECT_STREQ(CurrentPeerName, "127.0.0.1");  // the address until the lookup
    EXPECT_EQ(CurrentPeerNamePending, 1);
    EXPECT_STREQ(CurrentPeerLookup(), want);
    EXPECT_STREQ(CurrentPeerName, want);
    EXPECT_EQ(CurrentPeerNamePending, 0);
    // Overwrites the stored name: a second lookup would bring the old one back, so getting this
    // text shows that none was made.
    std::snprintf(CurrentPeerName, sizeof CurrentPeerName, "%s", "set.example");
    EXPECT_STREQ(CurrentPeerLookup(), "set.example");  // made once

    // A peer of another family, or none, leaves nothing to look up.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    SOCKsetPeerOf(pair[0]);
    EXPECT_STREQ(CurrentPeerIP, "");
    EXPECT_STREQ(CurrentPeerLookup(), "");
    close(pair[0]);
    close(pair[1]);
    // Sets a peer again, so that the call with -1 has something to clear.
    SOCKsetPeer(addr);
    SOCKsetPeerOf(-1);
    EXPECT_STREQ(CurrentPeerIP, "");
    EXPECT_EQ(CurrentPeerNamePending, 0);
}
