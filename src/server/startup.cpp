#include "server/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config/config_reader.h"
#include "config/server_config.h"
#include "io/debug.h"
#include "io/error.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/menud_exit.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/sockets.h"
#include "io/version.h"
#include "server/accept_loop.h"
#include "server/chroot_report.h"
#include "server/connection_limits.h"
#include "server/daemon.h"
#include "server/do_command.h"
#include "server/listener_control.h"
#include "server/listener_log.h"
#include "server/listing_mode.h"
#include "server/options.h"
#include "server/pid_file.h"
#include "server/tls_front.h"

namespace {

constexpr const char* kListingName = "menuls";
constexpr int kFirstPassedFd = 3;  // where a service manager puts the sockets it passes

// A listening socket a service manager passed (socket activation), or -1.
int passed_listener = -1;

// Takes the socket named by LISTEN_PID and LISTEN_FDS when they are meant for this process
// and fd 3 is a listening stream socket; the variables are removed, so no program the server
// runs takes them for its own.
int take_passed_listener() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    bool ours =
        pid != nullptr && fds != nullptr && std::atol(pid) == getpid() && std::atoi(fds) >= 1;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (!ours) return -1;
    int listening = 0;
    int type = 0;
    socklen_t len = sizeof listening;
    socklen_t tlen = sizeof type;
    if (getsockopt(kFirstPassedFd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 ||
        getsockopt(kFirstPassedFd, SOL_SOCKET, SO_TYPE, &type, &tlen) != 0 || !listening ||
        type != SOCK_STREAM) {
        std::fprintf(stderr, "The socket passed in LISTEN_FDS is no listening stream socket\n");
        std::exit(-1);
    }
    fcntl(kFirstPassedFd, F_SETFD, FD_CLOEXEC);
    return kFirstPassedFd;
}

bool is_socket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Under inetd standard error may be the client's connection; start-up reminders and reports
// must not reach the client.
void keep_stderr_off_the_connection() {
    if (DEBUG || !is_socket(2)) return;
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    dup2(fd, 2);
    close(fd);
}

void report_positional(const StartupOptions& opts) {
    if (opts.data_dir_given) Debugf("main: Setting data to Data Directory is %s\n", Data_Dir);
    Debugf("main: Data Directory is %s\n", Data_Dir);
    if (opts.port_given) Debugf("main: Setting port to %d\n", GopherPort);
    Debugf("main: Port is %d\n", GopherPort);
}

// A relative data directory is made absolute, so that chroot and the confining openers,
// which run after the server changed into it, still find it.
bool make_data_dir_absolute() {
    std::string path;
    if (!join_to_cwd(Data_Dir, path, sizeof Data_Dir)) return false;
    std::snprintf(Data_Dir, sizeof Data_Dir, "%s", path.c_str());
    return true;
}

void print_banner() {
    std::printf("%s %d.%d patch level %d, a Gopher and Gopher+ server\n", kServerName,
                kVersionMajor, kVersionMinor, kPatchLevel);
    std::printf("Free software; it comes with no warranty.\n");
    std::printf("You may use, copy and change it under the terms of its licence.\n");
    std::printf("Data directory is %s\n", Data_Dir);
    std::printf("Port is %d\n", GopherPort);
    if (getuid() == 0 && !Gdefusername.has_value())
        std::printf("Warning! You should run the server with the -u option!\n");
    else if (Gdefusername.has_value())
        std::printf("Running as user '%s'\n", Gdefusername.c_str());
    if (!dochroot) std::printf("Not using chroot() - be careful\n");
    if (Config->log_file.length() > 0)
        std::printf("Logging to File %s\n", Config->log_file.c_str());
}

// With a pids directory, the process inetd started waits for a child that serves the
// connection, and removes the child's pid file when it ends: the child may have taken on an
// identity that cannot remove it, or have been killed.
void serve_inetd_in_a_child() {
    if (PIDwatch(Config->pids_directory.value()) != 0) return;
    signal(SIGCHLD, SIG_DFL);  // inetd may have left it ignored
    pid_t child = fork();
    if (child <= 0) return;  // the child serves; so does the process itself when fork fails
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    PIDreaped(child);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
}

[[noreturn]] void run_inetd_mode() {
    serve_inetd_in_a_child();
    int port = SOCKgetPort(0);
    if (port > 0) GopherPort = port;
    if (Config->announce_port > 0) GopherPort = Config->announce_port;
    install_connection_signals();
    SetGfioSource(1, 0);
    while (do_command(1) != 0) {
    }
    for (int fd = 0; fd < 3; fd++) shutdown(fd, SHUT_RDWR);
    std::fclose(stdin);
    std::fclose(stdout);
    std::fclose(stderr);
    menud_exit_served(0);
}

// The listening process notes its start in the log and closes it again: each request opens
// the log itself, so a rotated log is picked up.
void log_start() {
    listener_log("Starting gopher server (pid %d)", static_cast<int>(getpid()));
}

// The sockets at GopherPort on each BindAddress, or the one on every address.
std::vector<int> listening_sockets() {
    std::vector<std::string> addresses = Config->bind_addresses;
    if (addresses.empty()) addresses.emplace_back();
    std::vector<int> sockets;
    for (const std::string& address : addresses) {
        int s = SOCKbind_address(address.c_str(), GopherPort);
        if (SOCKlistenBacklog(s) != 0) {
            std::perror("listen");
            std::exit(-1);
        }
        sockets.push_back(s);
    }
    return sockets;
}

// The pid file is written once the port is bound, so a second server that cannot bind never
// overwrites the pid file of the one running.
[[noreturn]] void serve_listener(const std::vector<int>& sockets, bool reaps) {
    if (!listener_write_pidfile(Config->pid_file.c_str())) {
        std::fprintf(stderr, "Cannot write the pid file %s: %s\n", Config->pid_file.c_str(),
                     std::strerror(errno));
        std::exit(-1);
    }
    // Connections are accepted once the listener knows it may; one that was given up in the
    // meantime must not block the loop.
    for (int s : sockets) fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    install_listener_signals();
    server_accept_loop(sockets, reaps);
}

// With TLSCertificate and TLSKey, the listener holds both before it forks.
void load_tls() {
    const char* certificate = Config->tls_certificate.c_str();
    const char* key = Config->tls_key.c_str();
    if (*certificate == '\0' && *key == '\0') return;
    std::string error = *certificate == '\0' || *key == '\0'
                            ? std::string("TLS needs both TLSCertificate and TLSKey")
                            : tls_front_load(certificate, key);
    if (error.empty()) return;
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(-1);
}

[[noreturn]] void run_standalone_mode() {
    // The listener never ends for a client that went away before its "Problems forking!".
    signal(SIGPIPE, SIG_IGN);
    log_start();
    PIDclean(Config->pids_directory.value());
    SOCKprepareLookups();
    bool watching = PIDwatch(Config->pids_directory.value()) == 0;
    bool reaps = install_child_reaper(watching || connection_limits_on());
    connection_counting(reaps);
    std::vector<int> sockets =
        passed_listener >= 0 ? std::vector<int>{passed_listener} : listening_sockets();
    // Clients reach the server on the announced port (a balancer's, a port forward's).
    if (Config->announce_port > 0) GopherPort = Config->announce_port;
    serve_listener(sockets, reaps);
}

[[noreturn]] void run_server_mode(const StartupOptions& opts) {
    // Menus announce the port clients reach a passed socket by.
    if (passed_listener >= 0 && SOCKgetPort(passed_listener) > 0)
        GopherPort = SOCKgetPort(passed_listener);
    if (!RunFromInetd) print_banner();
    if (uchdir(Data_Dir) != 0) {
        std::fprintf(stderr, "Cannot change to data directory!! %s \n", Data_Dir);
        std::exit(-1);
    }
    // Every request opens the log as root; it never follows a link, and one in place of the
    // log is refused here rather than in every request.
    if (LOGpathIsLink(Config->log_file.c_str())) {
        std::fprintf(stderr, "The log file %s is a symbolic link: refused\n",
                     Config->log_file.c_str());
        std::exit(-1);
    }
    if (dochroot && getuid() != 0) {
        std::fprintf(stderr, "Menud uses the privileged call chroot().  Please become root.\n");
        std::exit(-1);
    }
    // Under inetd standard output is the client's connection: the report goes to the log only.
    if (dochroot) report_missing_programs(*Config, Data_Dir, !RunFromInetd);
    std::fflush(stderr);
    std::fflush(stdout);
    // A server given its socket by a service manager is watched by it: it stays in the
    // foreground.
    if (!RunFromInetd) load_tls();
    if (!DEBUG && !RunFromInetd && !opts.foreground && passed_listener < 0) daemon_start(1);
    install_server_signals();
    err_init();
    Zehostname = SOCKgetDNSname("", Config->host_alias.c_str());
    Debugf("I think your hostname is %s\n", Zehostname.c_str());
    if (RunFromInetd) run_inetd_mode();
    run_standalone_mode();
}

// -t: the configuration is read as the server would read it, and every problem is printed,
// FILE:LINE: what is wrong. Nothing is bound, nothing is served.
[[noreturn]] void check_configuration(StartupOptions& opts) {
    if (!opts.config_read) GDCcheckFile(*Config, kDefaultConfigFile, GDCopenFile, opts.problems);
    GDCcheckAuxFiles(*Config, Data_Dir, opts.problems);
    for (const std::string& p : opts.problems) std::fprintf(stderr, "%s\n", p.c_str());
    // The reminders of settings left blank only once nothing is wrong.
    if (opts.problems.empty()) GDCintegrityCheck(*Config);
    std::fflush(stderr);
    std::exit(opts.problems.empty() ? 0 : 255);
}

// The auxiliary files a request may read are checked once here, so that a mistake in one is
// found at start-up rather than by the first client whose selector matches it.
void check_aux_files() {
    std::vector<std::string> problems;
    if (GDCcheckAuxFiles(*Config, Data_Dir, problems) == 0) return;
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    std::fflush(stderr);
    menud_exit(-1);
}

}  // namespace

int menud_main(int argc, char** argv) {
    menud_install_out_of_memory_handler();
    // A socket passed by a service manager is the one inherited descriptor that is kept.
    passed_listener = take_passed_listener();
    close_inherited_descriptors(passed_listener >= 0 ? passed_listener + 1 : kFirstPassedFd);
    pname = argv[0] != nullptr ? argv[0] : "menud";
    std::snprintf(Data_Dir, sizeof Data_Dir, "%s", "/home/ftp");
    err_init();
    RunLS = std::strstr(pname.c_str(), kListingName) != nullptr;
    RunServer = !RunLS;

    Config = GDCnew();
    listener_keep_command_line(argc, argv);
    StartupOptions opts = menud_parse_options(argc, argv);
    if (opts.show_version) {
        std::printf("%s %d.%d.%d\n", kServerName, kVersionMajor, kVersionMinor, kPatchLevel);
        std::fflush(stdout);
        std::exit(0);
    }
    if (opts.show_help) {
        menud_usage(pname.c_str(), stdout);
        std::fflush(stdout);
        std::exit(0);
    }
    if (opts.need_root_for_u) {
        std::printf("Need to be root to use -u\n");
        std::fflush(stdout);
        menud_exit(-1);
    }
    if (RunFromInetd) keep_stderr_off_the_connection();
    if (opts.usage_errors) {
        menud_usage(pname.c_str());
        menud_exit(-1);
    }
    report_positional(opts);
    if (RunLS && !opts.data_dir_given) std::snprintf(Data_Dir, sizeof Data_Dir, "%s", "/");
    if (!make_data_dir_absolute()) {
        std::fprintf(stderr, "Data directory name too long: %s\n", Data_Dir);
        menud_exit(-1);
    }

    if (opts.check_config) check_configuration(opts);
    if (!opts.config_read) GDCfromFile(*Config, kDefaultConfigFile);
    check_aux_files();
    GDCintegrityCheck(*Config);
    tzset();

    if (RunLS) run_listing_mode();
    run_server_mode(opts);
}
