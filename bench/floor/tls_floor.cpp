// floor_tls PORT CERT KEY: the TLS floor. Every connection gets a child that makes the TLS
// handshake (TLS 1.2 or 1.3, session tickets sealed with keys made before the first fork, as
// menud does), reads the request line, writes a fixed 1 KB reply, sends its closing alert and
// exits.
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "floor_server.h"

int main(int argc, char** argv) {
    if (argc != 4 || floor_port(argv[1]) < 0) {
        std::fprintf(stderr, "usage: floor_tls PORT CERT KEY\n");
        return 2;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    static const unsigned char kContext[] = "floor";
    SSL_CTX_set_session_id_context(ctx, kContext, sizeof kContext - 1);
    if (SSL_CTX_use_certificate_chain_file(ctx, argv[2]) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, argv[3], SSL_FILETYPE_PEM) != 1) {
        std::fprintf(stderr, "floor_tls: cannot load %s and %s\n", argv[2], argv[3]);
        return 1;
    }
    const std::string reply = std::string(1021, 'x') + ".\r\n";
    signal(SIGCHLD, SIG_IGN);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(floor_port(argv[1])));
    if (bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(s, SOMAXCONN) != 0) {
        std::perror("floor_tls");
        return 1;
    }
    for (;;) {
        int fd = accept(s, nullptr, nullptr);
        if (fd < 0) continue;
        if (fork() == 0) {
            close(s);
            SSL* ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                char c;
                while (SSL_read(ssl, &c, 1) == 1 && c != '\n') {
                }
                SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
                SSL_shutdown(ssl);
            }
            _exit(0);
        }
        close(fd);
    }
}
