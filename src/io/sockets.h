// TCP sockets: the listening sockets (IPv6 and IPv4), connections to other servers, and the
// names and ports of both ends. A client's address is its text form: dotted for IPv4, also for
// an IPv4 client of a dual-stack socket; RFC 5952 text for IPv6. Where a failure ends the
// process, it does so through err_sys (status 1), the report written to standard error too.
#pragma once

#include <netinet/in.h>

#include <string>

// A socket bound to all local addresses at port (0: any free port), address reuse on,
// lingering off; not yet listening. Any failure ends the process.
[[nodiscard]] int SOCKbind_to_port(int port);
// A listening-ready socket at port on address, an IPv4 or IPv6 literal, or on every address
// when address is nullptr or empty: one IPv6 socket that also takes IPv4 connections, or an
// IPv4 socket where this host has no IPv6. Address reuse on, lingering off; not yet listening.
// Any failure ends the process.
[[nodiscard]] int SOCKbind_address(const char* address, int port);
// Whether text is an IPv4 or IPv6 literal that SOCKbind_address takes.
bool SOCKisAddress(const char* text);
// The text form of a socket address (see above); empty for another family.
std::string SOCKaddressText(const struct sockaddr* addr);
// Lingering on/off with a linger time of 0. Failure ends the process.
void SOCKlinger(int s, int onoff);
// listen() with a backlog of SOMAXCONN, for the server's accept socket. 0 or -1.
[[nodiscard]] int SOCKlistenBacklog(int s);
// A listening socket on a free port for a data connection a peer will open; addr gets its
// address: port of the socket, address of `local` when given (the local end of the control
// connection), else the first address of this host's name. -2 on failure.
[[nodiscard]] int SOCKlisten(struct sockaddr_in* addr, const struct sockaddr_in* local = nullptr);
// Accepts one connection on s, then closes s. -4 on failure.
[[nodiscard]] int SOCKaccept(int s, struct sockaddr_in* addr);
// The IPv4 address of host, a dotted address or a name (its first IPv4 address); false when
// it has none.
[[nodiscard]] bool SOCKipv4Address(const char* host, struct in_addr* out);
// A connected socket to host:port; -5 no host, -2 unknown host, -3 no socket, -4 refused.
[[nodiscard]] int SOCKconnect(const char* host, int port);
// As SOCKconnect, giving up when the connection is not made within limit_ms (-6); a
// negative limit waits as long as the system does.
[[nodiscard]] int SOCKconnect(const char* host, int port, int limit_ms);
// The local port of s, or -1.
int SOCKgetPort(int s);
// `configured` when not empty; else this host's name: the canonical name when it is longer,
// else the host name with suffix appended. Ends the process when the name cannot be read.
std::string SOCKgetDNSname(const char* suffix, const char* configured);
// The peer of s: ip gets the dotted address, name the host name when a forward lookup of the
// reverse name gives the address back, else the dotted address. Nothing changes when the peer
// cannot be read; either buffer may be nullptr.
void SOCKnetnames(int s, char* name, int namelen, char* ip, int iplen);
// The same for a given address (one a load balancer named).
void SOCKaddressNames(const struct sockaddr_storage& addr, char* name, int namelen, char* ip,
                      int iplen);

// The client of the request: CurrentPeerIP gets its address at once, CurrentPeerName the same
// address until the name is first asked for (CurrentPeerLookup). A request that no access
// rule, login, log line, pid note, link-file rule or program asks about makes no lookup.
// Nothing is known of a peer of another family, or of a socket whose peer cannot be read.
void SOCKsetPeer(const struct sockaddr_storage& addr);
void SOCKsetPeerOf(int sock);
// CurrentPeerName, once the lookup SOCKsetPeer left waiting is made (as SOCKnetnames makes it).
const char* CurrentPeerLookup();
// Reads the resolver's and the host database's configuration once and looks the loopback
// address up as a connection's peer, so that the children of a listening process inherit
// what that learns instead of learning it again for every connection.
void SOCKprepareLookups();
