#include "io/process_stream.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "io/child_programs.h"
#include "io/command_line.h"
#include "io/stream_pool.h"
#include "io/unique_fd.h"

// A program that does not end within limit_ms is stopped.
int FIOwaitpid(FileStream& s, int limit_ms) {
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

namespace {

void (*before_program)() = nullptr;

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

// The argument vector for exec, built before the start so that the child only makes system
// calls.
std::vector<char*> exec_args(const char* program, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    if (argv.empty()) args.push_back(const_cast<char*>(program));
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Where exec would find program: a name without "/" is looked up in PATH as a shell does,
// before the start, so that the child execs once instead of trying every directory with the
// whole argument vector (the kernel copies it before it looks at the file). "" leaves the
// search to execvp (no PATH, or nothing executable found).
std::string program_path(const char* program) {
    if (std::strchr(program, '/') != nullptr) return program;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::string candidate;
    for (const char* dir = path;; ++dir) {
        const char* end = strchrnul(dir, ':');
        candidate.assign(dir, static_cast<size_t>(end - dir));
        if (candidate.empty()) candidate = ".";  // an empty entry is the working directory
        candidate += '/';
        candidate += program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0)
            return candidate;
        if (*end == '\0') return "";
        dir = end;
    }
}

// What the child needs; prepared before the start, since the child shares the parent's
// memory until it execs and may only make system calls.
struct ChildStart {
    const char* program;  // as given: execvp's search when found is empty
    const char* found;    // program_path's result
    char* const* args;
    PipeMode pm;
    int child_end;  // the pipe end that becomes its standard output (read) or input (write)
    int stdin_fd;
    int status_fd;
    pid_t parent;
    sigset_t mask;  // the parent's signal mask, the program's own
};

// The child's side of the start. Signals stay blocked until the handlers the parent set are
// back at their defaults (a handler must not run in the parent's memory); exec would reset
// them the same way.
[[noreturn]] void run_child(const ChildStart& c) {
    // A group of its own, so that the program and whatever it starts can be stopped as one;
    // and the program goes if its serving process is killed outright.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != c.parent) _exit(1);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa;
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &sa) != 0) continue;
        if (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN) signal(sig, SIG_DFL);
    }
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &c.mask, nullptr);
    if (c.stdin_fd >= 0 && c.pm != PipeMode::write) give_to_child(c.stdin_fd, 0);
    if (c.pm == PipeMode::read) give_to_child(c.child_end, 1);
    if (c.pm == PipeMode::write) give_to_child(c.child_end, 0);
    // The pipe's own descriptors are close-on-exec; only the copies on 0 and 1 survive exec.
    if (c.found[0] != '\0') execv(c.found, c.args);
    // Not found, or not run as it stands (a script without "#!"): execvp decides as before.
    if (c.program[0] == '/')
        execv(c.program, c.args);
    else
        execvp(c.program, c.args);
    // Tell the parent that the program never started (the status pipe closes unread on a
    // successful exec).
    int err = errno;
    ssize_t ignored = write(c.status_fd, &err, sizeof err);
    (void)ignored;
    _exit(1);
}

// Starts the child with vfork: the parent waits, without copying its memory, until the child
// has executed the program or failed to. -1 when no child could be made.
pid_t start_child(ChildStart& c) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &c.mask);
    pid_t pid = vfork();
    if (pid == 0) run_child(c);
    sigprocmask(SIG_SETMASK, &c.mask, nullptr);
    return pid;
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

// The two ends of a close-on-exec pipe.
struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

bool open_pipe(Pipe& p) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) return false;
    p.read_end.reset(ends[0]);
    p.write_end.reset(ends[1]);
    return true;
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

void FIOsetBeforeProgram(void (*hook)()) {
    before_program = hook;
}

FileStreamPtr FIOopenProcess(const char* program, const std::vector<std::string>& argv,
                             const char* mode, int stdin_fd) {
    if (program == nullptr || *program == '\0') return nullptr;
    if (before_program != nullptr) before_program();
    PipeMode pm = pipe_mode(mode);
    Pipe data;    // to or from the program, when it has a pipe
    Pipe status;  // tells whether exec succeeded
    if (pm != PipeMode::none && !open_pipe(data)) return nullptr;
    if (!open_pipe(status)) return nullptr;
    UniqueFd keep = std::move(pm == PipeMode::read ? data.read_end : data.write_end);
    UniqueFd child_end = std::move(pm == PipeMode::read ? data.write_end : data.read_end);
    std::vector<char*> args = exec_args(program, argv);
    std::string found = program_path(program);
    ChildStart start = {program,  found.c_str(),          args.data(), pm, child_end.get(),
                        stdin_fd, status.write_end.get(), getpid(),    {}};
    pid_t pid = start_child(start);
    if (pid > 0) setpgid(pid, pid);  // whichever of the two comes first makes the group
    // The child's ends close here, or the reads below would never see their end.
    status.write_end.reset();
    child_end.reset();
    if (pid < 0) return nullptr;
    bool failed = exec_failed(status.read_end.get());
    // A stream over a program that never started would read as an empty success; without a
    // pipe the caller only wants the result, and a program that cannot run gives 1.
    if (failed && pm != PipeMode::none) {
        reap_child(pid);
        return nullptr;
    }
    if (program_track(pid) != 0) {
        // More programs than this process may keep at once: this one does not run.
        signal_and_reap(pid);
        return nullptr;
    }
    // The output is read without blocking: a wait for it also watches the client.
    if (pm == PipeMode::read) fcntl(keep.get(), F_SETFL, fcntl(keep.get(), F_GETFL) | O_NONBLOCK);
    FileStreamPtr s = FIOnew();
    s->fd = keep.release();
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
