#include "server/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "io/error.h"
#include "io/menud_exit.h"
#include "io/openers.h"
#include "server/connection_limits.h"
#include "server/pid_file.h"

namespace {

constexpr mode_t kProgramUmask = 022;  // what children and the programs they run create

void ignore(int sig) {
    signal(sig, SIG_IGN);
}

void fork_and_leave_parent(const char* failure) {
    pid_t pid = fork();
    if (pid < 0) err_sys("%s", failure);
    if (pid > 0) _exit(0);
}

void reopen_standard_descriptors() {
    close_range(0, ~0U, 0);
    forget_opener_descriptors();
    // open() gives the lowest free descriptor: 0, then 1, then 2.
    for (int fd = 0; fd < 3; fd++) {
        if (open("/dev/null", O_RDWR) != fd) break;
    }
}

}  // namespace

void daemon_start(int flag) {
    if (getppid() != 1) {
        ignore(SIGTTOU);
        ignore(SIGTTIN);
        ignore(SIGTSTP);
        fork_and_leave_parent("can't fork first child");
        if (setpgid(0, 0) != 0) err_sys("Can't change process group");
        ignore(SIGHUP);
        fork_and_leave_parent("Can't fork second child");
    }
    reopen_standard_descriptors();
    errno = 0;
    umask(kProgramUmask);
    if (flag) ignore(SIGCHLD);
}

void close_inherited_descriptors(int first) {
    close_range(static_cast<unsigned>(first), ~0U, 0);
}

void sig_child() {
    int saved = errno;
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG | WUNTRACED)) > 0) {
        if (!WIFEXITED(status) && !WIFSIGNALED(status)) continue;
        PIDreaped(pid);
        connection_ended(pid);
    }
    errno = saved;
}

bool install_child_reaper(bool needed) {
    if (!needed) {
        ignore(SIGCHLD);
        return false;
    }
    struct sigaction sa = {};
    sa.sa_handler = [](int) { sig_child(); };
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
    return true;
}

void sigabnormalexit(int) {
    menud_exit_from_signal(-1);
}

void install_server_signals() {
    ignore(SIGUSR2);
    signal(SIGINT, sigabnormalexit);
    signal(SIGSEGV, sigabnormalexit);
}

void install_connection_signals() {
    signal(SIGCHLD, SIG_DFL);
    ignore(SIGPIPE);
    // The listener's handlers are for the listener: a stop of the server leaves this
    // request to finish, and ends it through menud_exit when it is sent to this process.
    signal(SIGTERM, sigabnormalexit);
    ignore(SIGHUP);
}
