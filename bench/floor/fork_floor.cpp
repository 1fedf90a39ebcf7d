// floor_fork PORT: every connection gets a child that reads the request line, writes the
// same 1 KB reply (menu-like lines ending with ".\r\n") and exits.
#include <cstdio>
#include <string>

#include "floor_server.h"

namespace {

constexpr size_t kReplySize = 1024;

std::string make_reply() {
    const std::string end = ".\r\n";
    std::string reply;
    int n = 0;
    while (reply.size() + end.size() < kReplySize) {
        char line[80];
        std::snprintf(line, sizeof line, "0Floor item %03d\t/floor/%03d\t127.0.0.1\t70\r\n", n, n);
        reply += line;
        n++;
    }
    reply.resize(kReplySize - end.size(), ' ');
    // The cut line still ends its line before the end mark.
    reply[reply.size() - 2] = '\r';
    reply[reply.size() - 1] = '\n';
    return reply + end;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || floor_port(argv[1]) < 0) {
        std::fprintf(stderr, "usage: floor_fork PORT\n");
        return 2;
    }
    const std::string reply = make_reply();
    return floor_serve(floor_port(argv[1]), [&reply](int fd) {
        floor_write_all(fd, reply.data(), static_cast<long>(reply.size()));
    });
}
