/*
 * Decides for a connection whether it speaks TLS or plain text, and makes the TLS handshake.
 * tls_front_load builds a context and publishes it in the one pointer this code shares; it has to
 * run before the connections' processes are forked, so that they inherit it. tls_front_accept then
 * peeks at the first byte, asks front_kind, and either leaves the socket to the plain reader or
 * drives SSL_accept to its end. While no context is loaded, connections pass through untouched.
 */
#include "server/tls_front.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "io/client_deadline.h"
#include "io/log.h"
#include "io/openssl_library.h"
#include "io/strformat.h"
#include "io/tls_connection.h"

namespace {

constexpr unsigned char kHandshakeRecord = 0x16;

SSL_CTX* context = nullptr;

// Takes the oldest queued OpenSSL error and drops the rest, so that a later call does not report
// them. With an empty queue errno gives the reason, or EPROTO when errno is 0 as well.
std::string ssl_reason() {
    unsigned long e = libssl().ERR_get_error();
    if (e == 0) return std::strerror(errno != 0 ? errno : EPROTO);
    char text[256];
    libssl().ERR_error_string_n(e, text, sizeof text);
    libssl().ERR_clear_error();
    return text;
}

// The first byte, waiting for it under the client deadline; -1 at the end of input or on
// error.
int peek_first_byte(int sock) {
    for (;;) {
        unsigned char byte = 0;
        // MSG_PEEK leaves the byte in the socket for whichever reader follows; MSG_DONTWAIT moves
        // the waiting to the code below, where the client deadline can apply.
        ssize_t n = recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 1) return byte;
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (client_deadline_active()) {
            if (client_deadline_wait(sock, POLLIN) < 0) return -1;
        } else {
            struct pollfd p = {sock, POLLIN, 0};
            poll(&p, 1, -1);
        }
    }
}

}  // namespace

FrontKind front_kind(const unsigned char* bytes, size_t n) {
    return n > 0 && bytes[0] == kHandshakeRecord ? FrontKind::kTls : FrontKind::kPlain;
}

std::string tls_front_load(const char* certificate, const char* key) {
    std::string not_opened = libssl_open();
    if (!not_opened.empty()) return not_opened;
    const LibSsl& lib = libssl();
    struct stat st = {};
    if (stat(key, &st) != 0) return strformat("TLSKey %s: %s", key, std::strerror(errno));
    if ((st.st_mode & S_IROTH) != 0)
        return strformat(
            "TLSKey %s may be read by any user: make it readable by its owner alone "
            "(chmod 600)",
            key);
    SSL_CTX* ctx = lib.SSL_CTX_new(lib.TLS_server_method());
    if (ctx == nullptr) return "TLS: " + ssl_reason();
    // TLS 1.2 and 1.3 only (SSL_CTX_set_min_proto_version, SSL_CTX_set_max_proto_version).
    lib.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    lib.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, TLS1_3_VERSION, nullptr);
    // Each connection is served by a process of its own: a server-side session cache would
    // die with it, while tickets, sealed with keys made here before any fork, are understood
    // by every later child (SSL_CTX_set_session_cache_mode).
    lib.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_SESS_CACHE_MODE, SSL_SESS_CACHE_OFF, nullptr);
    lib.SSL_CTX_clear_options(ctx, SSL_OP_NO_TICKET);
    static const unsigned char kSessionContext[] = "menud";
    // sizeof counts the closing NUL, so the - 1 leaves the 5 bytes of the name.
    lib.SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    // SSL_CTX_set_mode: a write retried after a wait may come from another buffer.
    lib.SSL_CTX_ctrl(ctx, SSL_CTRL_MODE, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    if (lib.SSL_CTX_use_certificate_chain_file(ctx, certificate) != 1) {
        std::string why = ssl_reason();
        lib.SSL_CTX_free(ctx);
        return strformat("TLSCertificate %s: %s", certificate, why.c_str());
    }
    // The certificate is already loaded here, so the key can be compared with it.
    if (lib.SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1 ||
        lib.SSL_CTX_check_private_key(ctx) != 1) {
        std::string why = ssl_reason();
        lib.SSL_CTX_free(ctx);
        return strformat("TLSKey %s: %s", key, why.c_str());
    }
    // The shared pointer changes only after everything has loaded: a failed load leaves an earlier
    // context in use.
    if (context != nullptr) lib.SSL_CTX_free(context);
    context = ctx;
    return "";
}

bool tls_front_enabled() {
    return context != nullptr;
}

bool tls_front_accept(int sock) {
    if (context == nullptr) return true;
    unsigned char first = 0;
    int byte = peek_first_byte(sock);
    if (byte < 0) return true;  // the plain reader sees the end for itself
    first = static_cast<unsigned char>(byte);
    if (front_kind(&first, 1) != FrontKind::kTls) return true;
    const LibSsl& lib = libssl();
    SSL* ssl = lib.SSL_new(context);
    if (ssl == nullptr || lib.SSL_set_fd(ssl, sock) != 1) {
        LOGGopher(sock, "TLS handshake failed: %s", ssl_reason().c_str());
        lib.SSL_free(ssl);
        return false;
    }
    // From here on a failure ends the session through tls_finish, no longer through SSL_free.
    tls_attach(sock, ssl);
    for (;;) {
        // SSL_get_error also looks at the error queue, so an old entry left there could make a
        // mere wait look like a failure.
        lib.ERR_clear_error();
        int rc = lib.SSL_accept(ssl);
        if (rc == 1) break;
        int err = lib.SSL_get_error(ssl, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            short events = err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
            if (client_deadline_wait(sock, events) == 0) continue;
        }
        LOGGopher(sock, "TLS handshake failed: %s", ssl_reason().c_str());
        tls_finish(sock);
        return false;
    }
    return true;
}
