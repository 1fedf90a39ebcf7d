// Helpers of the configuration tests: saving the process-wide settings they change, and
// capturing standard error.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/globals.h"
#include "support/globals_guard.h"

class ConfigGlobalsGuard : public GlobalsGuard {
  public:
    // Client paths are then taken below dir, as by a server started without chroot.
    void serve_without_chroot(const std::string& dir) {
        dochroot = 0;
        set_data_dir(dir.c_str());
    }
};

// The whole content of the open file fd, from its start; fd is closed.
inline std::string read_and_close(int fd) {
    std::string out;
    char buf[512];
    ssize_t n;
    ::lseek(fd, 0, SEEK_SET);
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

inline int scratch_fd() {
    char name[] = "/tmp/menud-output-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::unlink(name);
    return fd;
}

// Everything written to standard error while body runs.
template <typename Body>
std::string capture_stderr(Body body) {
    std::fflush(stderr);
    int fd = scratch_fd();
    int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return read_and_close(fd);
}

// What a child process running body wrote on each stream, and how it ended (a child that
// returns from body exits with status 0).
struct ChildResult {
    int status = -1;
    std::string out;
    std::string err;
    bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

template <typename Body>
ChildResult run_in_child(Body body) {
    int out = scratch_fd();
    int err = scratch_fd();
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        body();
        std::fflush(nullptr);
        ::_exit(0);
    }
    ChildResult r;
    while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
    }
    r.out = read_and_close(out);
    r.err = read_and_close(err);
    return r;
}
