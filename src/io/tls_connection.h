// The client connection spoken over TLS: once a session is attached to the connection's
// descriptor, every read of the network stream and every write to the descriptor goes through
// it (bulk copies included), under the client deadline like plain ones.
#pragma once

#include <sys/types.h>

typedef struct ssl_st SSL;

// Attaches the established session to fd, which it now owns. The descriptor is switched to
// non-blocking mode; waits are made by poll under the client deadline.
void tls_attach(int fd, SSL* ssl);
// Whether fd is the connection a session is attached to.
bool tls_on(int fd);
// Whether the client connection speaks TLS (its own item URLs then say gophers://).
bool tls_client();
// A read of at most n bytes: the count, 0 at the end of input, -1 on error or time-out.
[[nodiscard]] ssize_t tls_read(int fd, char* dst, size_t n);
// Writes all n bytes: n, or -1 on error or time-out.
[[nodiscard]] ssize_t tls_write(int fd, const char* p, size_t n);
// Gathers the writes to fd (the session's connection) that follow into whole records of up to
// 16 KB, until tls_flush: a reply made of many short writes goes out in few records, its last
// line in the record of the data before it. Nothing for a connection without a session.
void tls_gather(int fd);
// Sends what was gathered and ends gathering: false when it could not be sent.
bool tls_flush(int fd);
// Gathers the writes to the connection while it lives (tls_gather), and sends them when it ends.
class TlsGathering {
  public:
    explicit TlsGathering(int fd) : fd_(fd) { tls_gather(fd); }
    ~TlsGathering() { (void)tls_flush(fd_); }
    TlsGathering(const TlsGathering&) = delete;
    TlsGathering& operator=(const TlsGathering&) = delete;

  private:
    int fd_;
};
// Sends what was gathered, then the closing alert (without waiting for the client's), and
// forgets the session. Nothing for a connection without one.
void tls_finish(int fd);
