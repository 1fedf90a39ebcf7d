/*
 * Carries a client connection through an OpenSSL session kept in file-level state, so one session
 * is attached at a time. Reads and writes loop over a non-blocking descriptor: when the library
 * needs it to be ready, retry waits and the call is repeated. Writes made while gathering collect
 * in a buffer that goes out in full records, with the rest sent by tls_flush or tls_finish.
 * tls_attach must come first, since tls_read and tls_write use the session untested.
 */
#include "io/tls_connection.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <string>

#include "io/client_deadline.h"
#include "io/openssl_library.h"

namespace {

constexpr size_t kRecordMax = 16384;  // the most plaintext one TLS record carries

SSL* session = nullptr;
int session_fd = -1;
bool gathering = false;
std::string gathered;  // written while gathering, not yet sent

// Waits for what the session asked for; false when time ran out or the call failed.
bool wait_for(int fd, int ssl_error) {
    // The direction comes from the library, not from the caller: a TLS read may have to write
    // first, and a write may have to read.
    short events = ssl_error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    if (client_deadline_active()) return client_deadline_wait(fd, events) == 0;
    struct pollfd p = {fd, events, 0};
    while (poll(&p, 1, -1) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool retry(int fd, int rc) {
    int err = libssl().SSL_get_error(session, rc);
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) return false;
    if (client_deadline_active() && client_deadline_check() < 0) return false;
    return wait_for(fd, err);
}

}  // namespace

void tls_attach(int fd, SSL* ssl) {
    session = ssl;
    session_fd = fd;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool tls_on(int fd) {
    return session != nullptr && fd == session_fd;
}

bool tls_client() {
    return session != nullptr;
}

ssize_t tls_read(int fd, char* dst, size_t n) {
    for (;;) {
        // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier
        // call could make this result look like a failure.
        libssl().ERR_clear_error();
        size_t got = 0;
        int rc = libssl().SSL_read_ex(session, dst, n, &got);
        if (rc == 1) return static_cast<ssize_t>(got);
        int err = libssl().SSL_get_error(session, rc);
        if (err == SSL_ERROR_ZERO_RETURN) return 0;
        // A client that closes without its alert has still ended its input.
        if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_SSL)
            return libssl().ERR_peek_error() == 0 ? 0 : -1;
        if (!retry(fd, rc)) return -1;
    }
}

namespace {

bool send_all(int fd, const char* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        libssl().ERR_clear_error();
        size_t wrote = 0;
        // A repeated call passes the same pointer and length, as OpenSSL expects, because done
        // moves only on success.
        int rc = libssl().SSL_write_ex(session, p + done, n - done, &wrote);
        if (rc == 1) {
            done += wrote;
            continue;
        }
        if (!retry(fd, rc)) return false;
    }
    return true;
}

}  // namespace

ssize_t tls_write(int fd, const char* p, size_t n) {
    if (!gathering) return send_all(fd, p, n) ? static_cast<ssize_t>(n) : -1;
    gathered.append(p, n);
    size_t sent = 0;
    // With 40000 bytes gathered, two records take 32768 and 7232 stay for later.
    for (; gathered.size() - sent >= kRecordMax; sent += kRecordMax) {
        if (!send_all(fd, gathered.data() + sent, kRecordMax)) {
            // Dropped, so that a later flush cannot send part of the data twice.
            gathered.clear();
            return -1;
        }
    }
    gathered.erase(0, sent);
    return static_cast<ssize_t>(n);
}

void tls_gather(int fd) {
    if (tls_on(fd)) gathering = true;
}

bool tls_flush(int fd) {
    if (!tls_on(fd) || !gathering) return true;
    gathering = false;
    // With nothing gathered the loop in send_all does not run, so no empty record is written.
    bool ok = send_all(fd, gathered.data(), gathered.size());
    gathered.clear();
    return ok;
}

void tls_finish(int fd) {
    if (!tls_on(fd)) return;
    (void)tls_flush(fd);
    libssl().ERR_clear_error();
    libssl().SSL_shutdown(session);  // our alert only: the lingering close waits for the client
    libssl().SSL_free(session);
    session = nullptr;
    session_fd = -1;
}
