#include "io/file_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "io/child_programs.h"
#include "io/client_deadline.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/netio.h"
#include "io/tls_connection.h"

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

// ---- the pool ----

namespace {

// Set once the pool itself is gone at process exit; streams released after that (the
// network stream is a global) are simply freed.
bool pool_gone = false;

struct StreamPool {
    std::vector<std::unique_ptr<FileStream>> streams;
    ~StreamPool() { pool_gone = true; }
};

StreamPool& pool() {
    static StreamPool p;
    return p;
}

}  // namespace

void FIOdeleter::operator()(FileStream* s) const {
    FIOdestroy(s);
}

FileStreamPtr FIOnew() {
    auto& streams = pool().streams;
    if (streams.empty()) return FileStreamPtr(std::make_unique<FileStream>().release());
    FileStreamPtr s(streams.back().release());
    streams.pop_back();
    return s;
}

void FIOdestroy(FileStream* s) {
    if (s == nullptr) return;
    std::unique_ptr<FileStream> owned(s);
    if (owned->owns_fd && owned->fd >= 0) close(owned->fd);
    // A program whose stream was dropped unread is not waited for: it is stopped.
    if (owned->pid > 0) {
        int status;
        program_stop(owned->pid, &status);
    }
    owned->init();
    if (pool_gone) return;
    auto& streams = pool().streams;
    if (static_cast<int>(streams.size()) < kFIOpoolMax) streams.push_back(std::move(owned));
}

int FIOpoolSize() {
    return pool_gone ? 0 : static_cast<int>(pool().streams.size());
}

// ---- opening and closing ----

FileStreamPtr FIOopenUFS(const char* path, int flags, mode_t mode) {
    if (path == nullptr) return nullptr;
    int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) < 0) {
        close(fd);
        return nullptr;
    }
    FileStreamPtr s = FIOnew();
    s->filename.set(path);
    s->is_socket = 0;
    s->fd = fd;
    s->owns_fd = true;
    return s;
}

FileStreamPtr FIOopenfd(int fd, int is_socket) {
    FileStreamPtr s = FIOnew();
    s->fd = fd;
    s->is_socket = is_socket;
    return s;
}

namespace {

// The program's result (as FIOwaitpid) after a wait of at most limit_ms (-1: none) besides
// the watches; a program that does not end in time is stopped.
int wait_result(FileStream& s, int limit_ms) {
    if (s.pid <= 0) return -1;
    int status;
    program_finish(s.pid, limit_ms, &status);
    s.pid = -1;
    if (status == -1) return -1;
    int result = 0;
    if (WIFEXITED(status))
        result = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result = WTERMSIG(status);
    // Only the low four bits are reported, but a failure must never read as success: an exit
    // code or signal that is a multiple of 16 (16, 32, SIGSTKFLT ...) gives -1.
    if (result != 0 && (result & 0xf) == 0) return -1;
    return result & 0xf;
}

}  // namespace

int FIOwaitpid(FileStream& s) {
    return wait_result(s, -1);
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
        result = wait_result(*s, limit);
    } else {
        s->map.reset();
        result = close(s->fd);
        s->fd = -1;
    }
    s->owns_fd = false;
    return result;
}

// ---- child programs ----

namespace {

enum class PipeMode { none, read, write };

PipeMode pipe_mode(const char* mode) {
    if (mode == nullptr || *mode == '\0') return PipeMode::none;
    return *mode == 'r' ? PipeMode::read : PipeMode::write;
}

// Makes `from` the child's descriptor `to`, open across exec.
void give_to_child(int from, int to) {
    if (from == to)
        fcntl(to, F_SETFD, 0);
    else
        dup2(from, to);
}

// The argument vector for exec, built before fork so that the child only calls what is safe
// between fork and exec.
std::vector<char*> exec_args(const char* program, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    if (argv.empty()) args.push_back(const_cast<char*>(program));
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

[[noreturn]] void run_child(const char* program, char* const* args, PipeMode pm, const int ends[2],
                            int stdin_fd, int status_fd, pid_t parent) {
    // A group of its own, so that the program and whatever it starts can be stopped as one;
    // and the program goes if its serving process is killed outright.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    signal(SIGPIPE, SIG_DFL);
    if (stdin_fd >= 0 && pm != PipeMode::write) give_to_child(stdin_fd, 0);
    if (pm == PipeMode::read) give_to_child(ends[1], 1);
    if (pm == PipeMode::write) give_to_child(ends[0], 0);
    // The pipe's own descriptors are close-on-exec; only the copies on 0 and 1 survive exec.
    if (program[0] == '/')
        execv(program, args);
    else
        execvp(program, args);
    // Tell the parent that the program never started (the status pipe closes unread on a
    // successful exec).
    int err = errno;
    ssize_t ignored = write(status_fd, &err, sizeof err);
    (void)ignored;
    _exit(1);
}

void reap_child(pid_t pid) {
    int ignored;
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
}

void signal_and_reap(pid_t pid) {
    kill(-pid, SIGKILL);
    reap_child(pid);
}

// Waits until the child has executed its program or failed to: true when exec failed.
bool exec_failed(int status_fd) {
    int err = 0;
    ssize_t n;
    do {
        n = read(status_fd, &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof err);
}

}  // namespace

FileStreamPtr FIOopenProcess(const char* program, const std::vector<std::string>& argv,
                             const char* mode, int stdin_fd) {
    if (program == nullptr || *program == '\0') return nullptr;
    PipeMode pm = pipe_mode(mode);
    int ends[2] = {-1, -1};
    if (pm != PipeMode::none && pipe2(ends, O_CLOEXEC) < 0) return nullptr;
    int status[2] = {-1, -1};
    if (pipe2(status, O_CLOEXEC) < 0) {
        for (int end : ends)
            if (end >= 0) close(end);
        return nullptr;
    }
    FileStreamPtr s = FIOnew();
    std::vector<char*> args = exec_args(program, argv);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) run_child(program, args.data(), pm, ends, stdin_fd, status[1], parent);
    if (pid > 0) setpgid(pid, pid);  // whichever of the two comes first makes the group
    close(status[1]);
    int keep = pm == PipeMode::read ? ends[0] : pm == PipeMode::write ? ends[1] : -1;
    for (int end : ends)
        if (end >= 0 && end != keep) close(end);
    if (pid < 0) {
        close(status[0]);
        if (keep >= 0) close(keep);
        return nullptr;
    }
    bool failed = exec_failed(status[0]);
    close(status[0]);
    // A stream over a program that never started would read as an empty success; without a
    // pipe the caller only wants the result, and a program that cannot run gives 1.
    if (failed && pm != PipeMode::none) {
        if (keep >= 0) close(keep);
        reap_child(pid);
        return nullptr;
    }
    if (program_track(pid) != 0) {
        // More programs than this process may keep at once: this one does not run.
        signal_and_reap(pid);
        if (keep >= 0) close(keep);
        return nullptr;
    }
    // The output is read without blocking: a wait for it also watches the client.
    if (pm == PipeMode::read) fcntl(keep, F_SETFL, fcntl(keep, F_GETFL) | O_NONBLOCK);
    s->fd = keep;
    s->is_socket = 0;
    s->pid = pid;
    s->owns_fd = true;
    s->reads_output = pm == PipeMode::read;
    return s;
}

FileStreamPtr FIOopenCmdline(const char* cmdline, const char* mode, int stdin_fd) {
    if (cmdline == nullptr) return nullptr;
    if (*cmdline == '|') cmdline++;
    auto argv = FIOgetargv(cmdline);
    if (!argv || argv->empty()) return nullptr;
    return FIOopenProcess((*argv)[0].c_str(), *argv, mode, stdin_fd);
}

int FIOexecv(const char* program, const std::vector<std::string>& argv, int stdin_fd) {
    FileStreamPtr s = FIOopenProcess(program, argv, nullptr, stdin_fd);
    // A program that could not be started is a failure, not the success of "no stream".
    if (!s) return -1;
    return FIOclose(std::move(s));
}

int FIOsystem(const char* cmdline, int stdin_fd) {
    if (cmdline == nullptr || *cmdline == '\0') return -1;
    auto argv = FIOgetargv(cmdline);
    if (!argv || argv->empty()) return -1;
    return FIOexecv((*argv)[0].c_str(), *argv, stdin_fd);
}

// ---- line reading and writing ----

int FIOreadbuf(FileStream& s, char* dst, int n) {
    return s.readbuf(dst, n);
}

int FIOreadline(FileStream& s, char* buf, int max) {
    int rc = s.readline(buf, max);
    if (DEBUG && max > 0) Debugf("FIOreadline: %s\n", buf);
    return rc;
}

int FIOreadtoken(FileStream& s, char* buf, int max, char zapchar) {
    int rc = s.readtoken(buf, max, zapchar);
    if (DEBUG && max > 0) Debugf("readtoken: %s\n", buf);
    return rc;
}

int FIOreadlinezap(FileStream& s, char* buf, int max) {
    return s.readlinezap(buf, max);
}

int FIOwriten(FileStream& s, const void* data, int n) {
    return writen(s.fd, data, n);
}

int FIOwritestring(FileStream& s, const char* text) {
    return writestring(s.fd, text);
}

// ---- command lines ----

std::optional<std::vector<std::string>> FIOgetargv(const char* cmdline) {
    if (cmdline == nullptr) return std::nullopt;
    std::vector<std::string> words;
    std::string word;
    bool dquote = false;
    bool squote = false;
    auto add_char = [&](char c) {
        word.push_back(c);
        return static_cast<int>(word.size()) <= kFIOwordMax;
    };
    auto end_word = [&]() {
        words.push_back(word);
        word.clear();
        return static_cast<int>(words.size()) <= kFIOargsMax;
    };
    for (const char* p = cmdline; *p != '\0'; p++) {
        char c = *p;
        bool ok = true;
        if ((c == ' ' || c == '\t') && !dquote && !squote) {
            ok = end_word();
            while (p[1] == ' ' || p[1] == '\t') p++;
        } else if (c == '"') {
            if (!squote) dquote = !dquote;
        } else if (c == '\'') {
            if (!dquote) squote = !squote;
        } else if (c == '\\' && !dquote && !squote) {
            if (p[1] == '\0') break;
            ok = add_char(*++p);
        } else {
            ok = add_char(c);
        }
        if (!ok) return std::nullopt;
    }
    if (!word.empty() && !end_word()) return std::nullopt;
    return words;
}
