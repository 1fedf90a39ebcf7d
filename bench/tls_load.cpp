// tls_load PORT CAFILE SECONDS CONCURRENCY [resume]: CONCURRENCY threads each open TLS
// connections to 127.0.0.1:PORT one after another for SECONDS, send "\r\n", read the reply to
// its end; with "resume" every connection after a thread's first offers the session of the
// one before (a ticket). Prints requests/s, the share of resumed handshakes and the failures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::atomic<long> done{0}, resumed{0}, failed{0};

bool one_request(SSL_CTX* ctx, int port, SSL_SESSION*& session, bool resume) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    if (resume && session != nullptr) SSL_set_session(ssl, session);
    bool ok = SSL_connect(ssl) == 1 && SSL_write(ssl, "\r\n", 2) == 2;
    char buf[16384];
    long got = 0;
    for (int n; ok && (n = SSL_read(ssl, buf, sizeof buf)) > 0;) got += n;
    ok = ok && got > 0;
    if (ok && SSL_session_reused(ssl)) resumed++;
    if (ok && resume) {
        if (session != nullptr) SSL_SESSION_free(session);
        session = SSL_get1_session(ssl);
    }
    // An SSL freed without its shutdown would mark the session as not to be resumed.
    if (ok) SSL_shutdown(ssl);
    SSL_free(ssl);
    close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: tls_load PORT CAFILE SECONDS CONCURRENCY [resume]\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    int seconds = std::atoi(argv[3]);
    int concurrency = std::atoi(argv[4]);
    bool resume = argc > 5 && std::string_view(argv[5]) == "resume";
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(ctx, argv[2], nullptr) != 1) return 1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < concurrency; i++) {
        threads.emplace_back([&] {
            SSL_SESSION* session = nullptr;
            while (std::chrono::steady_clock::now() < until) {
                if (one_request(ctx, port, session, resume))
                    done++;
                else
                    failed++;
            }
            if (session != nullptr) SSL_SESSION_free(session);
        });
    }
    for (std::thread& t : threads) t.join();
    std::printf("%.0f requests/s, %ld resumed of %ld, %ld failed\n",
                static_cast<double>(done) / seconds, resumed.load(), done.load(), failed.load());
    return 0;
}
