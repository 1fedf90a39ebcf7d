#include "server/listener_control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/config_reader.h"
#include "config/server_config.h"
#include "io/globals.h"
#include "io/menud_exit.h"
#include "io/strformat.h"
#include "server/daemon.h"
#include "server/listener_log.h"
#include "server/options.h"

namespace {

constexpr size_t kPidfilePathMax = 4096;

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t reload_pending = 0;
sigset_t started_mask;  // the mask the listener started with, which its children get back
sigset_t waiting_mask;  // the mask inside ppoll: every listener signal may come
// Readable while a SIGCHLD is pending: the ends of children wake the wait as a descriptor, not
// as a signal to deliver; -1 when the listener does not reap, or takes SIGCHLD in ppoll.
int child_ends_fd = -1;

int kept_argc = 0;
char** kept_argv = nullptr;
std::string kept_cwd;
char pidfile_path[kPidfilePathMax];  // the listener's pid file; "" when none was written

void note_stop(int sig) {
    stop_signal = sig;
}

void note_reload(int) {
    reload_pending = 1;
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// An entry in the transfer log, and a line on standard error for a server in the foreground
// (a service manager's journal).
void log_listener(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    listener_log("%s", text.c_str());
}

[[noreturn]] void stop_listener(const std::vector<int>& listen_fds) {
    for (int fd : listen_fds) close(fd);  // no new connection waits in a queue nobody accepts from
    log_listener(
        strformat("Stopping gopher server (pid %d) on signal %d; serving processes "
                  "finish their requests",
                  static_cast<int>(getpid()), static_cast<int>(stop_signal)));
    if (pidfile_path[0] != '\0') unlink(pidfile_path);
    // Like a served child, the listener ends without destructors: it holds nothing that
    // needs them, and its children's reaper must not run into a process that is unwinding.
    menud_exit_served(0);
}

}  // namespace

void listener_keep_command_line(int argc, char** argv) {
    kept_argc = argc;
    kept_argv = argv;
    char cwd[kPidfilePathMax];
    kept_cwd = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
}

bool listener_write_pidfile(const char* path) {
    if (path == nullptr || *path == '\0') return true;
    if (std::strlen(path) >= sizeof pidfile_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string text = strformat("%d\n", static_cast<int>(getpid()));
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int saved = errno;
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlink(path);
        errno = saved;
        return false;
    }
    std::snprintf(pidfile_path, sizeof pidfile_path, "%s", path);
    return true;
}

void install_listener_signals() {
    set_handler(SIGTERM, note_stop);
    set_handler(SIGINT, note_stop);
    set_handler(SIGHUP, note_reload);
}

void listener_hold_signals(bool reaps) {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, sig);
    if (reaps) sigaddset(&held, SIGCHLD);
    sigprocmask(SIG_BLOCK, &held, &started_mask);
    waiting_mask = started_mask;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigdelset(&waiting_mask, sig);
    if (!reaps) return;
    // Under load every wait finds ended children: reaping them on a descriptor's word costs a
    // read, where a signal costs its delivery, its return and a second ppoll.
    sigset_t child_end;
    sigemptyset(&child_end);
    sigaddset(&child_end, SIGCHLD);
    child_ends_fd = signalfd(-1, &child_end, SFD_NONBLOCK | SFD_CLOEXEC);
    if (child_ends_fd >= 0) sigaddset(&waiting_mask, SIGCHLD);
}

void listener_release_signals_in_child() {
    if (child_ends_fd >= 0) close(child_ends_fd);
    child_ends_fd = -1;
    sigprocmask(SIG_SETMASK, &started_mask, nullptr);
}

namespace {

// Takes the SIGCHLD that made child_ends_fd readable (one read: SIGCHLD is not queued, the
// ends of several children come as one) and reaps every child that has ended.
void reap_child_ends() {
    struct signalfd_siginfo info;
    ssize_t taken = read(child_ends_fd, &info, sizeof info);
    (void)taken;
    sig_child();
}

}  // namespace

int listener_wait(const std::vector<int>& listen_fds) {
    // The signals are held except inside ppoll, so one that arrives between the check of its
    // flag and the wait still ends the wait. The sockets are watched from the stack: a page of
    // the heap written here would be copied for every child that shares it.
    constexpr size_t kOnStack = 16;
    struct pollfd on_stack[kOnStack];
    std::vector<struct pollfd> more;
    struct pollfd* polled = on_stack;
    size_t watched = listen_fds.size() + (child_ends_fd >= 0 ? 1 : 0);
    if (watched > kOnStack) {
        more.resize(watched);
        polled = more.data();
    }
    int ready = -1;
    while (ready < 0) {
        if (stop_signal != 0) stop_listener(listen_fds);
        if (reload_pending) {
            reload_pending = 0;
            (void)listener_reload();  // its problems are logged; the old configuration stays
            continue;
        }
        for (size_t i = 0; i < listen_fds.size(); i++) polled[i] = {listen_fds[i], POLLIN, 0};
        if (child_ends_fd >= 0) polled[watched - 1] = {child_ends_fd, POLLIN, 0};
        int n = ppoll(polled, watched, nullptr, &waiting_mask);
        if (n < 0 && errno != EINTR) return listen_fds[0];  // accept reports what is wrong
        if (n <= 0) continue;
        if (child_ends_fd >= 0 && polled[watched - 1].revents != 0) reap_child_ends();
        for (size_t i = 0; i < listen_fds.size(); i++) {
            if (polled[i].revents != 0) ready = polled[i].fd;
        }
    }
    return ready;
}

std::vector<std::string> listener_reload() {
    std::unique_ptr<ServerConfig> old = std::move(Config);
    Config = GDCnew();
    // The command line is read again where it was read first; the settings it gives besides
    // the configuration are those of the start, and the data directory stays absolute.
    std::string data_dir = Data_Dir;
    int port = GopherPort;
    StartupOptions opts;
    if (chdir(kept_cwd.c_str()) == 0) {
        opts = menud_parse_options(kept_argc, kept_argv, true);
        if (!opts.config_read)
            GDCcheckFile(*Config, kDefaultConfigFile, GDCopenFile, opts.problems);
    } else {
        opts.problems.push_back(strformat("%s: %s", kept_cwd.c_str(), std::strerror(errno)));
    }
    std::snprintf(Data_Dir, sizeof Data_Dir, "%s", data_dir.c_str());
    GopherPort = port;
    if (chdir(Data_Dir) != 0)
        opts.problems.push_back(strformat("%s: %s", Data_Dir, std::strerror(errno)));
    GDCcheckAuxFiles(*Config, Data_Dir, opts.problems);
    if (opts.usage_errors > 0 || opts.need_root_for_u)
        opts.problems.push_back("the command line can no longer be taken as it stands");
    if (!opts.problems.empty()) {
        Config = std::move(old);
        for (const std::string& p : opts.problems)
            log_listener("Configuration not re-read, the old one stays: " + p);
        return opts.problems;
    }
    // The listener watches the pids directory it started with and owns the pid file it wrote;
    // a listener that started without connection limits does not count its children.
    Config->pids_directory = old->pids_directory;
    Config->pid_file = old->pid_file;
    if (old->max_connections == 0 && old->max_per_client == 0) {
        Config->max_connections = 0;
        Config->max_per_client = 0;
    }
    log_listener("Configuration re-read");
    return {};
}
