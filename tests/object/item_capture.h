// What a writer sends on a real descriptor: the writer gets one end of a socket pair while a
// thread collects everything that arrives at the other end.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

template <class Write>
std::string capture_writes(Write&& write) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return "<socketpair failed>";
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        ::shutdown(sv[1], SHUT_WR);  // as a client does once the reply has ended
    });
    write(sv[0]);
    ::close(sv[0]);
    reader.join();
    ::close(sv[1]);
    return got;
}

// A socket pair whose far end already holds bytes (a small input, which fits the socket's
// buffer) and is closed: a reader of the near end sees the bytes, then the end of input.
struct FedSocket {
    explicit FedSocket(const std::string& bytes) {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::write(sv[1], bytes.data() + off, bytes.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        ::close(sv[1]);
    }
    ~FedSocket() {
        if (sv[0] >= 0) ::close(sv[0]);
    }
    FedSocket(const FedSocket&) = delete;
    FedSocket& operator=(const FedSocket&) = delete;
    int fd() const { return sv[0]; }
    int sv[2] = {-1, -1};
};
