// The skeleton both floor servers share: listen on 127.0.0.1, fork one child per connection,
// let the child read the request line and write its reply, and never wait for children.
// They exist only to show what a fork-per-connection design can reach on this machine.
#pragma once

#include <functional>

// Parses the port argument; -1 when it is not a port number.
int floor_port(const char* arg);

// Listens on 127.0.0.1:port and serves forever; each child runs reply(fd) after reading the
// request line, then exits. Returns only when the socket cannot be set up (after a message).
int floor_serve(int port, const std::function<void(int fd)>& reply);

// Writes all n bytes; false when the client went away.
bool floor_write_all(int fd, const char* p, long n);
