#include "floor_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRequestMax = 512;
constexpr unsigned kChildSeconds = 10;  // a client that never sends its line is dropped

// Reads up to the first line feed, the end of input or kRequestMax bytes, as a server must
// before it answers (closing with unread input would reset the connection).
void read_request_line(int fd) {
    char buf[kRequestMax];
    size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (std::memchr(buf + got, '\n', static_cast<size_t>(n)) != nullptr) return;
        got += static_cast<size_t>(n);
    }
}

int listen_on(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        std::perror("socket");
        return -1;
    }
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("bind");
        close(s);
        return -1;
    }
    if (listen(s, SOMAXCONN) != 0) {
        std::perror("listen");
        close(s);
        return -1;
    }
    return s;
}

[[noreturn]] void run_child(int listener, int fd, const std::function<void(int)>& reply) {
    close(listener);
    signal(SIGCHLD, SIG_DFL);
    alarm(kChildSeconds);
    read_request_line(fd);
    reply(fd);
    close(fd);
    _exit(0);
}

}  // namespace

int floor_port(const char* arg) {
    char* end = nullptr;
    long port = std::strtol(arg, &end, 10);
    if (end == arg || *end != '\0' || port < 1 || port > 65535) return -1;
    return static_cast<int>(port);
}

bool floor_write_all(int fd, const char* p, long n) {
    while (n > 0) {
        ssize_t w = write(fd, p, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= w;
    }
    return true;
}

int floor_serve(int port, const std::function<void(int fd)>& reply) {
    int s = listen_on(port);
    if (s < 0) return 1;
    // Children are reaped by the system; a client that went away must not kill a child.
    signal(SIGCHLD, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
        int fd = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                usleep(1000);
                continue;
            }
            std::perror("accept");
            return 1;
        }
        pid_t pid = fork();
        if (pid == 0) run_child(s, fd, reply);
        if (pid < 0) usleep(1000);  // out of processes: drop this client and let others finish
        close(fd);
    }
}
