// The listener's count of the children that serve connections, by client address. A
// connection over MaxConnections, or over MaxPerClient for its client, gets the too-busy
// error reply from the listener itself, without a fork, and is closed.
//
// The table is changed by the accept loop and by the SIGCHLD handler, which runs only while
// the listener waits (listener_hold_signals): a child is noted before its end can be.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

// A client address as the listener tells clients apart (family and address, no port).
struct ClientAddress {
    sa_family_t family = AF_UNSPEC;
    unsigned char bytes[16] = {};
    bool operator==(const ClientAddress& other) const;
};
ClientAddress client_address(const struct sockaddr_storage& addr);

enum class Admission {
    kServe,
    kTooMany,           // MaxConnections are served
    kTooManyForClient,  // MaxPerClient are served for this client
};

// True when MaxConnections or MaxPerClient is set: the listener must then reap its children.
bool connection_limits_on();
// Whether the listener reaps its children (connection_ended is called for each): the limits
// count children only then, and admit every connection otherwise.
void connection_counting(bool reaped);
// Whether a connection from who may be served now. A load balancer's connections
// (per_client false) are held to MaxConnections alone: it stands for many clients.
Admission connection_admission(const ClientAddress& who, bool per_client = true);
// Notes the child that serves a connection from who.
void connection_started(pid_t pid, const ClientAddress& who);
// Forgets the child, which has ended. Safe in a signal handler.
void connection_ended(pid_t pid);
// The children noted and not yet ended.
int connections_served();

// Answers a connection over a limit with the too-busy error reply (never waiting for the
// client), logs the refusal (at most one entry a minute) and closes fd.
void refuse_connection(int fd, Admission why, const ClientAddress& who);
