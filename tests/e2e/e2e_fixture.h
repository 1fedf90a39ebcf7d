// The end-to-end fixture: a temporary data tree and configuration, the real menud binary
// started on a free loopback port and stopped by its process id, and clients that talk to it
// over 127.0.0.1 (raw sockets, curl).
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace e2e {

void sleep_ms(int ms);

// The menud binary of this build.
std::string menud_binary();

// A TCP port that nothing has bound on any address right now (the server binds it on every
// address; clients reach it at 127.0.0.1), taken at random below the range the system hands
// out to outgoing connections, so that no client of another test takes it before the server
// binds it.
int free_port();

// A loopback port this test holds: bound on 127.0.0.1 and never listening. A connection to
// it is refused, and no server can bind the port while the object lives (menud binds it on
// every address), so a server that must refuse to start is given it: should it start after
// all, its bind fails at once, and it never serves on a port another test was given.
class HeldPort {
  public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return port_; }
    std::string text() const { return std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// The process that listens on the loopback port, found through the socket tables and the
// descriptors of /proc; -1 when none does.
pid_t listener_of_port(int port);
// The child of the listener that serves the client's connection fd (it holds the other end
// of it); -1 while there is none.
pid_t server_of_connection(int fd, pid_t listener);
// Whether the process holds a connection accepted on the port, in any state but listening
// (a listener holds its copy of an accepted socket until it has forked).
bool holds_connection_on(pid_t pid, int port);
// The children of a process, and the state letter of a process ("R", "S", "Z" ...; "" when
// there is no such process).
std::vector<pid_t> children_of(pid_t parent);
std::string process_state(pid_t pid);
// Waits (up to timeout_ms) until some process listens on the port. True when one does.
bool wait_for_listener(int port, int timeout_ms = 20000);
// Waits (up to timeout_ms) until test() is true. True when it became true.
template <class Test>
bool wait_until(Test test, int timeout_ms = 20000);

// The output and status of a finished program.
struct ProgramResult {
    int status = -1;  // as waitpid gives it
    std::string out;
    std::string err;
    int exit_code() const;
};
// Runs a program (argv[0] is its path) with extra environment entries and the given standard
// input, and waits for it; a program still running after timeout_ms is killed (status then
// says so), so a test never hangs on it.
ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& input = "", int timeout_ms = 120000);

// True when the tests run as the super-user.
bool running_as_root();
// Moves this test process, and whatever it starts from then on, into a network namespace of
// its own whose loopback interface is up, so that the addresses and ports of 127.0.0.0/8 are
// free of whatever the host serves on them. Once per process (later calls answer as the
// first); false, and the process stays where it was, where the system does not allow it.
bool own_network();
// The command line that runs argv as a user without root: as root, under setpriv as nobody
// (with nobody's group, no supplementary groups); otherwise argv as it stands.
std::vector<std::string> unprivileged(const std::vector<std::string>& argv);

// A hold on a process that need not be ours (a pidfd): it can be waited for, and a later
// process with the same id is never taken for it.
class ProcessWatch {
  public:
    explicit ProcessWatch(pid_t pid);
    ~ProcessWatch();
    ProcessWatch(ProcessWatch&& other) noexcept
        : pid_(other.pid_), fd_(other.fd_), gone_(other.gone_) {
        other.fd_ = -1;
    }
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    // Waits up to timeout_ms for the process to end. True when it has (or was gone already).
    bool ended(int timeout_ms = 60000) const;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_;
    int fd_;
    bool gone_;
};

// Names in dir made of decimal digits only (pid files).
std::vector<std::string> digit_names(const std::string& dir);
// How often what occurs in text.
size_t count_of(const std::string& text, const std::string& what);
// True when no child of the process is a zombie (waits up to timeout_ms for that).
bool no_zombie_children(pid_t parent, int timeout_ms = 20000);

// A data tree and its configuration in a temporary directory: root/data is the data
// directory, root/menud.conf the configuration, root/menud.log the transfer log. Every
// directory of it may be entered by any user (so a server running as nobody can serve it).
class Site {
  public:
    Site();
    const std::string& root() const { return dir_.path(); }
    std::string data() const { return dir_.at("data"); }
    std::string conf() const { return dir_.at("menud.conf"); }
    std::string log() const { return dir_.at("menud.log"); }
    // Writes a file under the data directory, creating its directories.
    std::string put(const std::string& rel, const std::string& bytes, int mode = 0644) const;
    std::string mkdir(const std::string& rel) const;
    // Writes a file under the root (beside data/).
    std::string put_outside(const std::string& rel, const std::string& bytes) const;
    // Lets any user append to the transfer log (for a server that runs without root).
    void open_log_to_everyone() const;
    // Replaces the configuration with the base lines and the extra ones.
    void configure(const std::string& extra_lines) const;
    // The transfer log so far.
    std::string log_text() const;

  private:
    TempDir dir_;
};

// A running menud. Started with -F on a free port unless the arguments say otherwise; stopped
// (SIGTERM, then SIGKILL) by its process id when the object goes.
class Server {
  public:
    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts menud in the foreground (-F) serving the site on a free port without chroot
    // (-c, unless chroot is asked), with the extra options. False when it did not listen.
    bool start(const Site& site, const std::vector<std::string>& options = {}, bool chroot = false,
               const std::map<std::string, std::string>& env = {});
    // Starts the program with exactly these arguments (argv[0] included) and waits for a
    // listener on port. The program's own process is the listener unless it detaches; a
    // listener there that is neither ours nor runs this command line counts as a failure.
    bool start_raw(const std::vector<std::string>& argv, int port,
                   const std::map<std::string, std::string>& env = {});
    // start_raw with the arguments argv_for gives for a free port; when that port was taken
    // meanwhile, another one is tried.
    bool start_on_free_port(const std::function<std::vector<std::string>(int port)>& argv_for,
                            const std::map<std::string, std::string>& env = {});
    // Stops the listener and reaps it when it is ours.
    void stop();
    // Sends sig to the listener, which must be the process started (a server in the
    // foreground), and waits for it to end: its status as waitpid gives it, or -1.
    int signal_and_wait(int sig);
    // For the next starts: the words put before the program (a launcher such as setpriv),
    // and what the started process does before its descriptors are set and it execs (it runs
    // in the forked child, so it may change that process's namespaces).
    void set_launcher(std::vector<std::string> prefix, std::function<void()> prepare = {});

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // What the server wrote to standard output and error.
    std::string out() const;
    std::string err() const;

  private:
    TempDir io_;
    std::vector<std::string> prefix_;
    std::function<void()> prepare_;
    pid_t pid_ = -1;    // the listening process
    int pidfd_ = -1;    // a handle on it that a recycled process id cannot fool
    pid_t child_ = -1;  // the process started (the listener unless it detached)
    int port_ = 0;
};

// The arguments of an inetd-style launcher (socat) that runs the command line for each
// connection to 127.0.0.1:port, for Server::start_on_free_port.
std::function<std::vector<std::string>(int port)> inetd_launcher(const std::string& command);

// Sends the bytes to 127.0.0.1:port, ends the sending side with them, and returns everything
// the server sends until it closes. With a source address (such as "127.0.0.2") the
// connection comes from that address.
std::string gopher_request(int port, const std::string& request, const char* source = nullptr);
// gopher_request to the IPv4 address (of this host or of a namespace the test made).
std::string gopher_request_at(const std::string& address, int port, const std::string& request,
                              const char* source = nullptr);
// An open connection to 127.0.0.1:port (from the source address, when given), or -1.
int connect_loopback(int port, const char* source = nullptr);
// An open connection to the IPv4 address and port (from the source address, when given), or -1.
int connect_ipv4(const std::string& address, int port, const char* source = nullptr);
// An open connection to [::1]:port, or -1; have_ipv6_loopback() says whether ::1 exists here.
int connect_ipv6_loopback(int port);
// gopher_request to [::1]:port.
std::string gopher_request_ipv6(int port, const std::string& request);
bool have_ipv6_loopback();
// Everything readable from fd until the peer closes it.
std::string read_all(int fd);

// A certificate authority of the test's own and a server certificate it signed for localhost,
// 127.0.0.1 and ::1 (P-256 keys, made with openssl in dir): the PEM files' paths, the key
// readable by its owner alone. ok is false when openssl could not make them.
struct TestCertificates {
    bool ok = false;
    std::string ca;    // the authority's certificate, for --cacert
    std::string cert;  // the server's certificate
    std::string key;   // the server's key
};
TestCertificates make_test_certificates(const TempDir& dir);
// curl's output for the URL (with -s, and the extra arguments).
ProgramResult curl(const std::string& url, const std::vector<std::string>& extra = {});

// True when the program can be found in PATH.
bool have_program(const std::string& name);

template <class Test>
bool wait_until(Test test, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        if (test()) return true;
        sleep_ms(20);
    }
    return test();
}

}  // namespace e2e
