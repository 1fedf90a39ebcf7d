// floor_sendfile PORT FILE: every connection gets a child that reads the request line, sends
// the whole file with sendfile() and exits. The file is opened once, before the first fork.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "floor_server.h"

int main(int argc, char** argv) {
    if (argc != 3 || floor_port(argv[1]) < 0) {
        std::fprintf(stderr, "usage: floor_sendfile PORT FILE\n");
        return 2;
    }
    int file = open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (file < 0 || fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "floor_sendfile: cannot read %s\n", argv[2]);
        return 1;
    }
    const off_t size = st.st_size;
    return floor_serve(floor_port(argv[1]), [file, size](int fd) {
        off_t off = 0;  // our own offset: the shared descriptor's position never moves
        while (off < size) {
            ssize_t n = sendfile(fd, file, &off, static_cast<size_t>(size - off));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
        }
    });
}
