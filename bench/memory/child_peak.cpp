// childpeak PID PORT SELECTOR: the resident size of a listening server process, and the peak
// resident size of the processes it forks to serve one request.
//
// The tool traces the listener (fork, exec and exit events), sends the request over the
// loopback and reads the whole reply, and reads each traced child's VmHWM at its exit
// event, when the child has done all its work but its memory is still there. Prints
//   listener_rss_kb=N child_peak_kb=N children=N reply_bytes=N
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

constexpr int kLimitSeconds = 20;

// A field of /proc/PID/status in kB, or -1.
long status_kb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    size_t len = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':')
            return std::strtol(line.c_str() + len + 1, nullptr, 10);
    return -1;
}

// A failed step of the request, named on standard error with its errno, as -1.
long long failed(const char* step) {
    std::fprintf(stderr, "childpeak: %s: %s\n", step, std::strerror(errno));
    return -1;
}

// Connects to 127.0.0.1:port, sends the selector line and reads until the server closes.
long long fetch(int port, const std::string& selector) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return failed("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{kLimitSeconds, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    long long total = -1;
    std::string req = selector + "\r\n";
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        total = failed("connect");
    } else if (send(s, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        total = failed("send");
    } else {
        total = 0;
        char buf[65536];
        ssize_t n;
        while ((n = read(s, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) total += n;
        if (n < 0) total = failed("read");
    }
    close(s);
    return total;
}

struct Trace {
    pid_t listener;
    std::set<pid_t> live;  // traced children not yet gone
    long peak_kb = -1;
    int children = 0;
};

void on_stop(Trace& t, pid_t pid, int status) {
    int sig = WSTOPSIG(status);
    int event = status >> 16;
    int inject = 0;
    if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK || event == PTRACE_EVENT_CLONE) {
        unsigned long child = 0;
        ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &child);
        t.live.insert(static_cast<pid_t>(child));
        t.children++;
    } else if (event == PTRACE_EVENT_EXIT) {
        if (pid != t.listener) {
            long hwm = status_kb(pid, "VmHWM");
            if (hwm > t.peak_kb) t.peak_kb = hwm;
        }
    } else if (event == 0 && sig != SIGTRAP) {
        inject = sig;  // an ordinary signal: deliver it
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(inject)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: childpeak PID PORT SELECTOR\n");
        return 2;
    }
    Trace t;
    t.listener = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    int port = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    std::string selector = argv[3];
    long listener_kb = status_kb(t.listener, "VmRSS");
    if (listener_kb < 0) {
        std::fprintf(stderr, "childpeak: no process %d\n", t.listener);
        return 1;
    }
    long opts = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT;
    if (ptrace(PTRACE_SEIZE, t.listener, nullptr, reinterpret_cast<void*>(opts)) != 0) {
        std::perror("childpeak: ptrace");
        return 1;
    }

    std::atomic<long long> reply{-2};
    std::thread client([&] { reply = fetch(port, selector); });

    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kLimitSeconds);
    while (std::chrono::steady_clock::now() < limit) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, __WALL | WNOHANG);
        if (pid > 0) {
            if (WIFSTOPPED(status))
                on_stop(t, pid, status);
            else
                t.live.erase(pid);
            continue;
        }
        if (pid < 0 && errno == ECHILD) break;
        if (reply != -2 && t.children > 0 && t.live.empty()) break;
        usleep(200);
    }
    client.join();
    // Let the listener go on untraced: stop it, then detach.
    ptrace(PTRACE_INTERRUPT, t.listener, nullptr, nullptr);
    for (int tries = 0; tries < 1000; tries++) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, __WALL | WNOHANG);
        if (pid == t.listener && WIFSTOPPED(status)) break;
        if (pid > 0 && pid != t.listener && WIFSTOPPED(status)) on_stop(t, pid, status);
        usleep(1000);
    }
    ptrace(PTRACE_DETACH, t.listener, nullptr, nullptr);

    std::printf("listener_rss_kb=%ld child_peak_kb=%ld children=%d reply_bytes=%lld\n", listener_kb,
                t.peak_kb, t.children, reply.load());
    return t.peak_kb >= 0 && reply.load() >= 0 ? 0 : 1;
}
