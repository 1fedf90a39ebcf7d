#include "io/file_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "io/child_programs.h"
#include "io/client_deadline.h"
#include "io/process_stream.h"
#include "io/stream_pool.h"
#include "io/tls_connection.h"
#include "io/unique_fd.h"

// ---- mapping ----

bool FileMapping::map(int fd, size_t size) {
    reset();
    void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<char*>(p);
    size_ = size;
    return true;
}

void FileMapping::reset() {
    if (data_ != nullptr) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

// ---- reading ----

void FileStream::init() {
    pos = -1;
    len = -1;
    map.reset();
    is_socket = -1;
    filename.init();
    fd = -1;
    pid = -1;
    owns_fd = false;
    reads_output = false;
}

namespace {

// The errno of a read that a watched wait for a program ended.
int wait_errno(ProgramWait why) {
    return why == ProgramWait::kTimedOut     ? ETIMEDOUT
           : why == ProgramWait::kClientGone ? ECONNRESET
                                             : ESHUTDOWN;
}

// One read of a program's output; a watch that ends the wait makes it a failed read.
ssize_t read_program(int fd, char* dst, size_t n) {
    ProgramWait why;
    ssize_t rc = program_read(fd, dst, n, &why);
    if (why != ProgramWait::kReady) errno = wait_errno(why);
    return rc;
}

// One read of fd. Only the client connection is read under the client deadline: what has
// arrived is taken at once, poll waits only when nothing has. A connection that is not a
// socket (a pipe, a terminal or a file, as some launchers hand over) is read once poll has
// found input.
ssize_t read_once(int fd, bool client, char* dst, size_t n) {
    if (client && tls_on(fd)) return tls_read(fd, dst, n);
    ssize_t rc;
    if (client && client_deadline_active()) {
        if (client_deadline_check() < 0) return -1;
        do {
            rc = recv(fd, dst, n, MSG_DONTWAIT);
        } while (rc < 0 && errno == EINTR);
        if (rc >= 0) return rc;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTSOCK) return rc;
        if (client_deadline_wait(fd, POLLIN) < 0) return -1;
    }
    do {
        rc = read(fd, dst, n);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

}  // namespace

// Refills the buffer: the count read, 0 at the end of input, negative on error.
int FileStream::fill() {
    if (!buf) buf = std::make_unique<char[]>(kFIObufSize);
    ssize_t rc = pid > 0 ? read_program(fd, buf.get(), kFIObufSize)
                         : read_once(fd, is_socket == 1, buf.get(), kFIObufSize);
    if (rc <= 0) {
        pos = -1;
        return static_cast<int>(rc);
    }
    len = static_cast<int>(rc);
    pos = 0;
    return len;
}

int FileStream::readmapped(char* dst, int n) {
    if (len == -1) {
        struct stat st;
        if (fstat(fd, &st) < 0) return -1;
        if (st.st_size == 0) return 0;
        if (st.st_size > INT_MAX || !map.map(fd, static_cast<size_t>(st.st_size))) return -1;
        len = static_cast<int>(st.st_size);
        pos = 0;
    }
    if (pos < 0 || pos >= len) return 0;
    int take = len - pos < n ? len - pos : n;
    std::memcpy(dst, map.data() + pos, static_cast<size_t>(take));
    pos += take;
    return take;
}

int FileStream::readbuf(char* dst, int n) {
    if (dst == nullptr || n <= 0) return 0;
    if (filename.has_value()) return readmapped(dst, n);
    if (pos == -1) {
        int rc = fill();
        if (rc <= 0) return rc;
    }
    int copied = 0;
    while (copied < n) {
        if (pos >= len) {
            int rc = fill();
            if (rc == 0) return copied;
            if (rc < 0) return rc;
        }
        int take = len - pos < n - copied ? len - pos : n - copied;
        std::memcpy(dst + copied, buf.get() + pos, static_cast<size_t>(take));
        pos += take;
        copied += take;
    }
    if (pos >= len) pos = -1;
    return n;
}

// ---- opening and closing ----

FileStreamPtr FIOopenUFS(const char* path, int flags, mode_t mode) {
    if (path == nullptr) return nullptr;
    UniqueFd fd(open(path, flags | O_CLOEXEC, mode));
    if (!fd) return nullptr;
    struct stat st;
    if (fstat(fd.get(), &st) < 0) return nullptr;
    FileStreamPtr s = FIOnew();
    s->filename.set(path);
    s->is_socket = 0;
    s->fd = fd.release();
    s->owns_fd = true;
    return s;
}

FileStreamPtr FIOopenfd(int fd, int is_socket) {
    FileStreamPtr s = FIOnew();
    s->fd = fd;
    s->is_socket = is_socket;
    return s;
}

int FIOclose(FileStreamPtr s) {
    if (!s) return 0;
    int result;
    if (s->pid > 0) {
        // A program whose output is no longer read has a little while to end; one that reads
        // what it was given, or just runs, has what the request has left.
        int limit = s->reads_output ? kProgramEndGraceMs : -1;
        if (s->fd >= 0) close(s->fd);
        s->fd = -1;
        result = FIOwaitpid(*s, limit);
    } else {
        s->map.reset();
        result = close(s->fd);
        s->fd = -1;
    }
    s->owns_fd = false;
    return result;
}
