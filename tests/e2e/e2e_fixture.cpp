/*
 * Runs the built server as a child process, and lets tests talk to it, watch it from outside and
 * stop it. A Site writes a temporary tree and its configuration; Server turns these into an
 * argument list, picks a port, forks, and waits until the kernel reports a socket listening there.
 * The processes behind a port or a connection are found by matching socket inodes from the
 * kernel's sock_diag interface with the descriptors under /proc. The request helpers connect,
 * send, and read until the server closes. The configuration has to be written before the server
 * starts, and stopping also reaps the child.
 */
#include "e2e_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace e2e {

namespace {

// A free port is let go before the server binds it, so another program may take it in between.
// Each new attempt picks a port again.
constexpr int kStartAttempts = 3;

std::string base_config(const std::string& root) {
    return "HostAlias: localhost\n"
           "Admin: Test Admin\n"
           "AdminEmail: admin@localhost\n"
           "Site: e2e test site\n"
           "Org: e2e\n"
           "Loc: here\n"
           "Geog: nowhere\n"
           "Language: En_US\n"
           "Abstract: the e2e site\n"
           "LogFile: " +
           root + "/menud.log\n";
}

// The pointers lead into the strings of words, so words must outlive the result and stay
// unchanged. The null pointer at the end is what exec needs to find the end of the list.
std::vector<char*> c_argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// In a forked child: the environment additions, then exec (with a PATH search).
[[noreturn]] void exec_with(std::vector<std::string> argv,
                            const std::map<std::string, std::string>& env) {
    // Set before the exec, so a PATH among the additions also decides where the program is
    // searched for.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> cv = c_argv(argv);
    execvp(cv[0], cv.data());
    // Reached only when exec failed. _exit skips the exit handlers and the stdio buffers copied
    // from the test process, which would otherwise run or be written twice. 127 is the shell's
    // code for a command not found.
    _exit(127);
}

// Meant for a forked child only: a file that can't be opened ends the calling process with 126.
void redirect(int fd, const std::string& path, int flags) {
    int f = open(path.c_str(), flags, 0644);
    if (f < 0) _exit(126);
    dup2(f, fd);
    close(f);
}

// Inodes of the IPv4 TCP sockets in the states (a mask of 1 << TCP_...) that match. The kernel
// is asked for those states only (sock_diag): the whole table (/proc/net/tcp) can hold tens of
// thousands of closed connections on a busy machine and takes long to read.
template <class Match>
void tcp_family_inodes(uint8_t family, uint32_t states, Match match,
                       std::set<std::string>& inodes) {
    // When the netlink socket or the request fails nothing is added, which callers can't tell from
    // there being no such socket.
    int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return;
    struct {
        struct nlmsghdr head;
        struct inet_diag_req_v2 req;
    } ask = {};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // A dump request returns every matching socket, spread over as many datagrams as it takes, up
    // to a closing NLMSG_DONE message.
    ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.req.sdiag_family = family;
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = states;
    if (send(nl, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
        close(nl);
        return;
    }
    // The buffer is read through nlmsghdr pointers, so it needs that type's alignment.
    alignas(struct nlmsghdr) char buf[16384];
    for (bool done = false; !done;) {
        ssize_t n = recv(nl, buf, sizeof buf, 0);
        if (n <= 0) break;
        // NLMSG_NEXT reduces left by the size of each message it steps over, and NLMSG_OK stops
        // the loop once no whole message remains.
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<struct nlmsghdr*>(buf); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            // An error message also ends the reading, as no NLMSG_DONE need follow it and the next
            // recv could block for good.
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            auto* msg = static_cast<struct inet_diag_msg*>(NLMSG_DATA(h));
            // Kept as text because the links under /proc hold the inode as text too.
            if (match(*msg)) inodes.insert(std::to_string(msg->idiag_inode));
        }
    }
    close(nl);
}

// Both families: the server's socket on every address is an IPv6 one that takes IPv4 too.
template <class Match>
std::set<std::string> tcp_socket_inodes(uint32_t states, Match match) {
    std::set<std::string> inodes;
    tcp_family_inodes(AF_INET, states, match, inodes);
    tcp_family_inodes(AF_INET6, states, match, inodes);
    return inodes;
}

// The kernel gives ports in network byte order, hence the ntohs before comparing with port.
std::set<std::string> listening_inodes(int port) {
    return tcp_socket_inodes(1u << TCP_LISTEN, [&](const struct inet_diag_msg& msg) {
        return ntohs(msg.id.idiag_sport) == port;
    });
}

// The processes that hold a socket with one of the inodes.
std::set<pid_t> holders_of(const std::set<std::string>& inodes) {
    std::set<pid_t> holders;
    // With nothing to look for, the walk through the descriptors of all processes is saved.
    if (inodes.empty()) return holders;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return holders;
    while (struct dirent* e = readdir(proc)) {
        char* end;
        long pid = std::strtol(e->d_name, &end, 10);
        // Entries of /proc that aren't whole numbers, such as "self", are not processes.
        if (*end != '\0' || pid <= 0) continue;
        std::string fds = std::string("/proc/") + e->d_name + "/fd";
        DIR* d = opendir(fds.c_str());
        // The process may have ended since it was listed, or may belong to another user whose
        // descriptors can't be read; it is passed over.
        if (d == nullptr) continue;
        while (struct dirent* f = readdir(d)) {
            char target[128];
            std::string link = fds + "/" + f->d_name;
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            // For "socket:[12345]", 14 characters long, the part from position 8 with length 14 -
            // 9 = 5 is "12345".
            std::string t = target;
            if (t.rfind("socket:[", 0) == 0 && inodes.count(t.substr(8, t.size() - 9)))
                holders.insert(static_cast<pid_t>(pid));
        }
        closedir(d);
    }
    closedir(proc);
    return holders;
}

pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last ')'. From "42 (my prog) S 7 ..." this reads state S and
    // parent 7.
    size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) return -1;
    std::istringstream rest(text.substr(close_paren + 2));
    std::string state;
    pid_t ppid = -1;
    rest >> state >> ppid;
    // A zombie counts as gone, just like a process without a stat file.
    return state == "Z" ? -1 : ppid;
}

// Binds the TCP port (0: one the system picks) on every address of both families, as the
// server binds it, and lets it go: the port, or -1 when something holds it. A port bound on
// another loopback address (a test's clients with addresses of their own) would make the
// server's bind fail. A dual-stack socket on "::" asks for both families at once.
int bound_everywhere(int port) {
    int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool bound;
    if (s >= 0) {
        // Turned off explicitly, because the system's default may restrict an IPv6 socket to IPv6,
        // and then a holder of the IPv4 port would go unnoticed.
        int off = 0;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        struct sockaddr_in6 addr = {};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        addr.sin6_port = htons(static_cast<uint16_t>(port));
        bound = bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0;
        socklen_t len = sizeof addr;
        // Reads back the number the system chose when port was 0.
        getsockname(s, reinterpret_cast<struct sockaddr*>(&addr), &len);
        port = ntohs(addr.sin6_port);
    } else {
        // Without IPv6 support in the kernel, only the IPv4 addresses are tried.
        s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        bound = bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0;
        socklen_t len = sizeof addr;
        getsockname(s, reinterpret_cast<struct sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    close(s);
    return bound ? port : -1;
}

// The arguments a process was started with, from /proc.
std::vector<std::string> command_line_of(pid_t pid) {
    // Each argument in this text ends with a NUL. An empty argument is kept as an empty word: "a",
    // NUL, NUL, "b", NUL gives "a", "" and "b". The count has to be right because the result is
    // compared with a full argument list.
    std::string text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

}  // namespace

void sleep_ms(int ms) {
    // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part must stay below one second or
    // nanosleep refuses it.
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    // After a signal nanosleep leaves the remaining time in t, so the loop sleeps only the rest.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

std::string menud_binary() {
    return std::string(MENUD_BINARY_DIR) + "/menud";
}

int free_port() {
    // This usual Linux value stays when the range file can't be opened.
    int first_ephemeral = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first_ephemeral;
    constexpr int kLowest = 10000;
    std::random_device seed;
    std::mt19937 pick(seed());
    // Picks below the range the kernel uses for outgoing connections, so that a client's automatic
    // port is unlikely to collide: 10000 to 32767 with the value above. The max keeps the bounds
    // in order when the range starts at 10000 or lower.
    std::uniform_int_distribution<int> below(kLowest, std::max(kLowest, first_ephemeral - 1));
    for (int attempt = 0; attempt < 100; attempt++) {
        int port = bound_everywhere(below(pick));
        if (port > 0) return port;
    }
    return bound_everywhere(0);  // past many taken ports, the system picks one
}

// Port 0 lets the system pick. The socket is bound but never listens, which is enough to make a
// server's bind to that port fail for as long as this object lives.
HeldPort::HeldPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // No SO_REUSEADDR: with it on both sides, two sockets that do not listen may share a port.
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<struct sockaddr*>(&addr), len) == 0 &&
        getsockname(fd_, reinterpret_cast<struct sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
}

HeldPort::~HeldPort() {
    if (fd_ >= 0) close(fd_);
}

pid_t listener_of_port(int port) {
    // A forked child shares the listening socket, so several processes may hold it. The one whose
    // parent isn't a holder is the listener: of 100 and its child 105, this returns 100.
    std::set<pid_t> holders = holders_of(listening_inodes(port));
    // A child that has not yet closed its copy of the socket is not the listener.
    for (pid_t pid : holders) {
        if (!holders.count(parent_of(pid))) return pid;
    }
    return -1;
}

pid_t server_of_connection(int fd, pid_t listener) {
    struct sockaddr_storage ours = {}, theirs = {};
    socklen_t len = sizeof ours;
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&ours), &len) != 0) return -1;
    len = sizeof theirs;
    if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&theirs), &len) != 0) return -1;
    // Both sides of the later comparison are in network byte order, so neither is converted.
    auto port_of = [](const struct sockaddr_storage& a) {
        return a.ss_family == AF_INET6 ? reinterpret_cast<const struct sockaddr_in6&>(a).sin6_port
                                       : reinterpret_cast<const struct sockaddr_in&>(a).sin_port;
    };
    // CLOSE_WAIT is included because a client may have ended its sending side while the server is
    // still answering.
    uint32_t open_states = (1u << TCP_ESTABLISHED) | (1u << TCP_CLOSE_WAIT) | (1u << TCP_SYN_RECV);
    std::set<std::string> inodes =
        tcp_socket_inodes(open_states, [&](const struct inet_diag_msg& msg) {
            // Seen from the server's end, its own port is the source and the client's port the
            // destination, so the pair is the reverse of what fd reports.
            return msg.id.idiag_sport == port_of(theirs) && msg.id.idiag_dport == port_of(ours);
        });
    // The listener holds the accepted socket until it has forked; the child serves it.
    for (pid_t pid : holders_of(inodes)) {
        if (pid != listener && parent_of(pid) == listener) return pid;
    }
    return -1;
}

bool holds_connection_on(pid_t pid, int port) {
    // Every state but LISTEN is asked for, so a connection that is already closing counts as long
    // as the process still has its descriptor.
    std::set<std::string> inodes = tcp_socket_inodes(
        ~(1u << TCP_LISTEN),
        [&](const struct inet_diag_msg& msg) { return ntohs(msg.id.idiag_sport) == port; });
    return holders_of(inodes).count(pid) != 0;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::string p = std::to_string(parent);
    // The kernel lists here the children of the main thread. If the file can't be read the result
    // is empty, the same as for a process without children.
    std::ifstream in("/proc/" + p + "/task/" + p + "/children");
    std::vector<pid_t> children;
    pid_t pid;
    while (in >> pid) children.push_back(pid);
    return children;
}

// A pidfd stays tied to this one process even if its id is used again later. The errno test relies
// on following the pidfd_open call directly; ESRCH means that no such process existed any more.
ProcessWatch::ProcessWatch(pid_t pid)
    : pid_(pid),
      fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))),
      gone_(fd_ < 0 && errno == ESRCH) {}

ProcessWatch::~ProcessWatch() {
    if (fd_ >= 0) close(fd_);
}

bool ProcessWatch::ended(int timeout_ms) const {
    // Without a pidfd, only a process already missing at construction counts as ended; another
    // failure to open one gives false.
    if (fd_ < 0) return gone_;
    // A pidfd becomes readable when its process ends, even before the parent has reaped it. A
    // timeout gives false.
    struct pollfd p = {fd_, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

std::string process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close_paren = text.rfind(')');
    // An empty result means that the process is gone, which callers test for. A zombie still has a
    // state, "Z".
    if (close_paren == std::string::npos || close_paren + 2 >= text.size()) return "";
    return text.substr(close_paren + 2, 1);
}

bool wait_for_listener(int port, int timeout_ms) {
    return wait_until([&] { return !listening_inodes(port).empty(); }, timeout_ms);
}

int ProgramResult::exit_code() const {
    // A program killed by a signal, including one that ran past the time limit of run_program,
    // gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, const std::string& input,
                          int timeout_ms) {
    // Input and output go through files, not pipes, so a program that writes a lot can't block on
    // a reader that is still waiting for it to end.
    TempDir io;
    std::string in = io.write("in", input);
    pid_t pid = fork();
    if (pid == 0) {
        redirect(0, in, O_RDONLY);
        redirect(1, io.at("out"), O_WRONLY | O_CREAT | O_TRUNC);
        redirect(2, io.at("err"), O_WRONLY | O_CREAT | O_TRUNC);
        exec_with(argv, env);
    }
    ProgramResult r;
    if (!wait_until([&] { return waitpid(pid, &r.status, WNOHANG) == pid; }, timeout_ms)) {
        // Past the time limit the program is killed and still reaped, so that no zombie is left
        // and status tells of the signal.
        kill(pid, SIGKILL);
        while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
        }
    }
    r.out = read_file(io.at("out"));
    r.err = read_file(io.at("err"));
    return r;
}

bool running_as_root() {
    return getuid() == 0;
}

namespace {

bool loopback_up() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    struct ifreq ifr = {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    // A new network namespace starts with its loopback interface down. The flag is added to those
    // just read, so the others are kept.
    ifr.ifr_flags |= IFF_UP;
    up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return up;
}

bool enter_own_network() {
    // Keeps a handle on the present namespace, the only way back once unshare has succeeded.
    int before = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (before < 0) return false;
    bool ok = unshare(CLONE_NEWNET) == 0;
    if (ok && !loopback_up()) {
        // A namespace without a working loopback is no use: back to the one we came from.
        ok = false;
        // Going on would leave the whole test process in a network where nothing can connect, so
        // every later test would fail for the wrong reason.
        if (setns(before, CLONE_NEWNET) != 0) std::abort();
    }
    close(before);
    return ok;
}

}  // namespace

bool own_network() {
    // The move happens once per process, at the first call; later calls return the same answer.
    static const bool entered = enter_own_network();
    return entered;
}

std::vector<std::string> unprivileged(const std::vector<std::string>& argv) {
    if (!running_as_root()) return argv;
    // nobody's own group (nogroup on Debian, nobody elsewhere).
    struct passwd* pw = getpwnam("nobody");
    std::string group = pw != nullptr ? std::to_string(pw->pw_gid) : "nogroup";
    // Clearing the groups matters because the process would otherwise keep root's supplementary
    // ones. The "--" stops setpriv from taking options of argv as its own.
    std::vector<std::string> words = {"setpriv", "--reuid=nobody", "--regid=" + group,
                                      "--clear-groups", "--"};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

std::vector<std::string> digit_names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            names.push_back(name);
    }
    closedir(d);
    return names;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

bool no_zombie_children(pid_t parent, int timeout_ms) {
    return wait_until(
        [&] {
            for (pid_t child : children_of(parent))
                if (process_state(child) == "Z") return false;
            return true;
        },
        timeout_ms);
}

Site::Site() {
    // Opened to other users because a server may be run as nobody, which has to get through this
    // directory to its data and configuration.
    chmod(dir_.path().c_str(), 0755);
    dir_.mkdir("data");
    configure("");
}

std::string Site::put(const std::string& rel, const std::string& bytes, int mode) const {
    return dir_.write("data/" + rel, bytes, mode);
}

std::string Site::mkdir(const std::string& rel) const {
    return dir_.mkdir("data/" + rel);
}

std::string Site::put_outside(const std::string& rel, const std::string& bytes) const {
    return dir_.write(rel, bytes);
}

void Site::open_log_to_everyone() const {
    std::string log_path = log();
    int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
    // The mode given to open is cut by the umask, so it is set again here. An existing log keeps
    // its entries, as open doesn't truncate it.
    chmod(log_path.c_str(), 0666);
}

void Site::configure(const std::string& extra_lines) const {
    // Starts from the base lines each time, so lines from an earlier call are replaced, not added
    // to.
    dir_.write("menud.conf", base_config(root()) + extra_lines);
}

std::string Site::log_text() const {
    return read_file(log());
}

Server::~Server() {
    stop();
}

bool Server::start(const Site& site, const std::vector<std::string>& options, bool chroot,
                   const std::map<std::string, std::string>& env) {
    return start_on_free_port(
        [&](int port) {
            // The directory and the port come last, after any options. start_raw may compare this
            // same list with a running process's arguments to recognise the server.
            std::vector<std::string> argv = {menud_binary(), "-F"};
            if (!chroot) argv.push_back("-c");
            argv.insert(argv.end(), {"-o", site.conf()});
            argv.insert(argv.end(), options.begin(), options.end());
            argv.insert(argv.end(), {site.data(), std::to_string(port)});
            return argv;
        },
        env);
}

bool Server::start_on_free_port(const std::function<std::vector<std::string>(int port)>& argv_for,
                                const std::map<std::string, std::string>& env) {
    for (int attempt = 0; attempt < kStartAttempts; attempt++) {
        int port = free_port();
        if (start_raw(argv_for(port), port, env)) return true;
    }
    return false;
}

bool Server::start_raw(const std::vector<std::string>& argv, int port,
                       const std::map<std::string, std::string>& env) {
    // One Server object runs one server at a time; starting again ends the previous one.
    stop();
    port_ = port;
    std::vector<std::string> words = prefix_;
    words.insert(words.end(), argv.begin(), argv.end());
    child_ = fork();
    if (child_ == 0) {
        // Runs in the child, so changes to limits, ids or the like don't touch the test process.
        // It comes before the redirections, which therefore already happen under them.
        if (prepare_) prepare_();
        redirect(0, "/dev/null", O_RDONLY);
        // Appending keeps the output of earlier starts of this object, and lets several processes
        // write to the file without overwriting each other.
        redirect(1, io_.at("out"), O_WRONLY | O_CREAT | O_APPEND);
        redirect(2, io_.at("err"), O_WRONLY | O_CREAT | O_APPEND);
        exec_with(words, env);
    }
    bool failed = false;  // the program ended with an error before it listened
    // Ends when the port is listened on, when the program ends with an error, or at the time
    // limit. An exit status of 0 keeps the wait going, as a detached server may be about to
    // listen.
    wait_until([&] {
        if (!listening_inodes(port).empty()) return true;
        int status;
        if (child_ > 0 && waitpid(child_, &status, WNOHANG) == child_) {
            child_ = -1;  // a daemon's first process ends with 0 once it detached
            failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        }
        return failed;
    });
    if (failed || listening_inodes(port).empty()) {
        stop();
        return false;
    }
    // A listener other than our child is accepted only if its arguments equal argv, port included.
    // The launcher's prefix is left out of that comparison, since it has been replaced by the
    // program by then.
    pid_t listener = listener_of_port(port);
    // Another program that took the port before ours is left alone.
    if (listener <= 0 || (listener != child_ && command_line_of(listener) != argv)) {
        stop();
        return false;
    }
    pid_ = listener;
    // A detached listener is no child of ours: hold it by a pidfd, so that stopping it can
    // never signal another process that got the same id later.
    if (pid_ != child_) {
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        // The process could have ended and its id been reused before the pidfd was opened. Finding
        // the same id still listening afterwards confirms that the pidfd refers to the listener.
        if (pidfd_ < 0 || listener_of_port(port) != pid_) {
            stop();
            return false;
        }
    }
    return true;
}

void Server::stop() {
    if (pidfd_ >= 0) syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0);
    // Our own child keeps its id until we reap it.
    if (child_ > 0) kill(child_, SIGTERM);
    // Waits without a limit, so it returns only once the child has ended on SIGTERM.
    if (child_ > 0) {
        int status;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // A detached listener can't be reaped with waitpid, so its end is awaited through the pidfd,
    // for at most 20 seconds.
    if (pidfd_ >= 0) {
        struct pollfd p = {pidfd_, POLLIN, 0};
        poll(&p, 1, 20000);  // readable once the process has ended
        close(pidfd_);
    }
    // With all three reset, another stop(), such as the destructor's, does nothing.
    pidfd_ = -1;
    pid_ = -1;
    child_ = -1;
}

int Server::signal_and_wait(int sig) {
    // Works only when the listener is our direct child, because waitpid can't give the status of a
    // detached one. The result is the raw wait status, to be read with WIFEXITED and its
    // relatives, or -1.
    if (child_ <= 0 || child_ != pid_) return -1;
    kill(child_, sig);
    int status = -1;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
    child_ = -1;
    return status;
}

// Stored for the next start; a server already running is not affected.
void Server::set_launcher(std::vector<std::string> prefix, std::function<void()> prepare) {
    prefix_ = std::move(prefix);
    prepare_ = std::move(prepare);
}

std::string Server::out() const {
    return read_file(io_.at("out"));
}

std::string Server::err() const {
    return read_file(io_.at("err"));
}

std::function<std::vector<std::string>(int port)> inetd_launcher(const std::string& command) {
    // command is captured by copy, as the returned function may be called after the argument is
    // gone. With "fork" socat makes a process for each connection, and "nofork" has the command
    // replace that process and get the socket itself.
    return [command](int port) {
        return std::vector<std::string>{
            "socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
            "EXEC:" + command + ",nofork"};
    };
}

int connect_loopback(int port, const char* source) {
    return connect_ipv4("127.0.0.1", port, source);
}

int connect_ipv4(const std::string& address, int port, const char* source) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source != nullptr) {
        struct sockaddr_in local = {};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, source, &local.sin_addr) != 1 ||
            bind(s, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
            close(s);
            return -1;
        }
    }
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        connect(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    return s;
}

int connect_ipv6_loopback(int port) {
    int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    struct sockaddr_in6 addr = {};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    addr.sin6_addr = in6addr_loopback;
    if (connect(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    return s;
}

TestCertificates make_test_certificates(const TempDir& dir) {
    TestCertificates c;
    c.ca = dir.at("ca.pem");
    c.cert = dir.at("server.pem");
    c.key = dir.at("server.key");
    std::string ca_key = dir.at("ca.key"), csr = dir.at("server.csr");
    // The names are given when signing because openssl's x509 command doesn't by default take
    // extensions over from the request. They cover each way the tests may address the local
    // server.
    std::string ext = dir.write("server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n");
    // -nodes leaves the keys without a passphrase, so neither openssl nor the server stops to ask
    // for one.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                         "-nodes"};
    std::vector<std::string> make_ca = {"openssl", "req", "-x509"};
    make_ca.insert(make_ca.end(), ec.begin(), ec.end());
    make_ca.insert(make_ca.end(),
                   {"-keyout", ca_key, "-out", c.ca, "-days", "2", "-subj", "/CN=menud test CA"});
    std::vector<std::string> make_csr = {"openssl", "req"};
    make_csr.insert(make_csr.end(), ec.begin(), ec.end());
    make_csr.insert(make_csr.end(), {"-keyout", c.key, "-out", csr, "-subj", "/CN=localhost"});
    std::vector<std::string> sign = {
        "openssl",         "x509", "-req", "-in",   csr, "-CA",      c.ca, "-CAkey", ca_key,
        "-CAcreateserial", "-out", c.cert, "-days", "2", "-extfile", ext};
    // The order matters: signing needs the CA's certificate and key and the request, which the
    // first two commands write. A failure returns before ok is set from the last step.
    for (const auto& argv : {make_ca, make_csr, sign}) {
        if (run_program(argv).exit_code() != 0) return c;
    }
    c.ok = chmod(c.key.c_str(), 0600) == 0;
    return c;
}

bool have_ipv6_loopback() {
    int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    struct sockaddr_in6 addr = {};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    // Creating an IPv6 socket can succeed on a machine without the address ::1, so a bind to it,
    // on any port, is the real test.
    bool ok = bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

std::string read_all(int fd) {
    std::string got;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Both the end of the stream and an error such as a reset end the reading, and what came
        // before is kept. There is no time limit: a server that never closes blocks the caller.
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

namespace {

// Sends the request on the open connection s (nothing when s < 0), ends the sending side
// with it, and returns everything the server sends until it closes.
std::string exchange(int s, const std::string& request) {
    if (s < 0) return "(no connection)";
    // The end of the sending side travels with the request's last bytes (corked, the FIN
    // joins the unsent segment), so the server sees it come with the request, as a client
    // that half-closes after sending, never as a client that went away later.
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a connection the server already closed into an error instead of a
        // SIGPIPE that would end the test process. The reply is still read then, as a refused
        // client may have one waiting.
        ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    shutdown(s, SHUT_WR);
    std::string reply = read_all(s);
    close(s);
    return reply;
}

}  // namespace

std::string gopher_request(int port, const std::string& request, const char* source) {
    return gopher_request_at("127.0.0.1", port, request, source);
}

std::string gopher_request_at(const std::string& address, int port, const std::string& request,
                              const char* source) {
    return exchange(connect_ipv4(address, port, source), request);
}

std::string gopher_request_ipv6(int port, const std::string& request) {
    return exchange(connect_ipv6_loopback(port), request);
}

ProgramResult curl(const std::string& url, const std::vector<std::string>& extra) {
    // The time limit makes a stuck transfer end with an error from curl.
    std::vector<std::string> argv = {"curl", "-s", "--max-time", "60"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    return run_program(argv);
}

bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without a PATH the two usual directories are searched.
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace e2e
