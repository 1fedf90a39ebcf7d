/*
 * Runs a real FTP server as a child process for a test and reports the commands it received. Both
 * public starters prepare a log file and an argument list, then share one private start, which
 * takes the address, forks, and waits until the server greets. Stopping ends and reaps the child
 * before it gives the address up, and the destructor does the same. Whether the tests share the
 * host's network decides if a lock file guards each address.
 */
#include "ftp_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {

namespace {

// A connection to address:21, or -1.
int connect_21(const std::string& address) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(21);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0) return s;
    close(s);
    return -1;
}

// Whether something on address:21 accepts and greets.
bool greets(const std::string& address) {
    int s = connect_21(address);
    if (s < 0) return false;
    // A listener that accepts but stays silent for ten seconds counts as not greeting, so the
    // caller cannot hang here.
    struct timeval limit = {10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char c;
    // An FTP welcome is a 2xx reply such as 220, so its first byte is enough.
    bool ok = read(s, &c, 1) == 1 && c == '2';
    close(s);
    return ok;
}

// background=NO keeps vsftpd in the forked process, so pid_ is the one to wait for and signal.
// log_ftp_protocol=YES writes the lines that commands() later parses.
std::string vsftpd_config(const std::string& address, const std::string& root,
                          const std::string& empty, const std::string& log) {
    return "listen=YES\nlisten_address=" + address +
           "\nlisten_port=21\nbackground=NO\n"
           "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\nno_anon_password=YES\n"
           "anon_root=" +
           root + "\nsecure_chroot_dir=" + empty +
           "\nseccomp_sandbox=NO\nconnect_from_port_20=NO\nport_enable=YES\npasv_enable=NO\n"
           "xferlog_enable=YES\nlog_ftp_protocol=YES\nvsftpd_log_file=" +
           log +
           "\ndual_log_enable=NO\nsyslog_enable=NO\nuse_localtime=NO\nhide_ids=NO\n"
           "max_per_ip=0\nmax_clients=0\n"
           // TYPE A sends network text (CR LF), as the protocol has it.
           "ascii_download_enable=YES\n";
}

}  // namespace

std::string ftp_port_taken() {
    if (own_network()) return "";
    // No test's peer listens on this address: whatever answers there listens on every one.
    int s = connect_21("127.0.0.99");
    if (s < 0) return "";
    close(s);
    return "something listens on port 21 of every address (a system FTP server?) and this "
           "system gives the test no network namespace of its own: the FTP tests need port 21 "
           "of 127.0.0.x to themselves";
}

void make_world_readable(const std::string& root) {
    namespace fs = std::filesystem;
    chmod(root.c_str(), 0755);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // chmod follows links, so changing one would alter its target, perhaps outside root.
        if (e.is_symlink()) continue;
        chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    }
}

FtpPeer::~FtpPeer() {
    stop();
}

bool FtpPeer::start_vsftpd(const std::string& address, const std::string& root) {
    vsftpd_ = true;
    std::string empty = dir_.mkdir("empty");
    log_ = dir_.at("vsftpd.log");
    std::string conf = dir_.write("vsftpd.conf", vsftpd_config(address, root, empty, log_));
    return start({"/usr/sbin/vsftpd", conf}, address);
}

bool FtpPeer::start_python(const std::string& kind, const std::string& address,
                           const std::string& root) {
    vsftpd_ = false;
    log_ = dir_.write("commands", "");
    return start({"/usr/bin/python3", std::string(MENUD_SOURCE_DIR) + "/tests/e2e/ftp_peer.py",
                  kind, address, root, log_},
                 address);
}

bool FtpPeer::start(const std::vector<std::string>& argv, const std::string& address) {
    // Must come before locking: flock belongs to the open file, so a second open of the same
    // address's lock would wait forever on the one this object still holds.
    stop();
    address_ = address;
    // Tests that share the host's network take turns for an address.
    if (!own_network()) {
        std::string lock = "/tmp/menud-ftp-peer-" + address + ".lock";
        // Held in lock_ until stop(). O_CLOEXEC keeps the server from inheriting the descriptor,
        // which would keep the lock alive after the test closes it.
        lock_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
            why_ = "cannot lock " + lock;
            return false;
        }
    }
    // Without this check, a foreign server's greeting would later pass for the new child's.
    if (greets(address)) {
        why_ = "something else already serves FTP on " + address;
        return false;
    }
    std::string err = dir_.at("stderr");
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The peer goes with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test died before prctl took effect, no death signal would come; a changed parent
        // pid reveals that.
        if (getppid() != parent) _exit(1);
        int in = open("/dev/null", O_RDONLY);
        int out = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> cv;
        std::vector<std::string> words = argv;
        for (std::string& w : words) cv.push_back(w.data());
        cv.push_back(nullptr);
        execv(cv[0], cv.data());
        _exit(127);
    }
    bool ended = false;
    // Ends early when the child exits. It has then been reaped, so pid_ is cleared to keep stop()
    // from signalling a pid that may be reused.
    bool up = wait_until([&] {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended = true;
            pid_ = -1;
            return true;
        }
        return greets(address);
    });
    if (!up || ended) {
        why_ = argv[0] + " did not start: " + read_file(err);
        stop();
        return false;
    }
    return true;
}

void FtpPeer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        bool gone = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000);
        if (!gone) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    pid_ = -1;
    // Closing drops the lock, only after the child is gone, so the next holder finds the port
    // free.
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
}

std::string FtpPeer::commands() const {
    std::string text = read_file(log_);
    if (!vsftpd_) return text;
    // vsftpd logs: ... FTP command: Client "127.0.0.1", "LIST"
    std::istringstream in(text);
    std::string line, out;
    const std::string mark = "FTP command: Client \"";
    while (std::getline(in, line)) {
        size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        size_t q = line.find("\", \"", at + mark.size());
        if (q == std::string::npos || line.size() < q + 5) continue;
        out += line.substr(q + 4, line.size() - q - 5) + "\n";
    }
    return out;
}

}  // namespace e2e
