#include "search/multi_index.h"

#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/child_programs.h"
#include "io/client_deadline.h"
#include "io/debug.h"
#include "io/error.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/sockets.h"
#include "io/strformat.h"
#include "io/text.h"
#include "io/unique_fd.h"
#include "object/error_reply.h"
#include "object/gopher_item.h"
#include "search/index_query.h"

Slave slaves[kSlavesMax];
int LastSlave = -1;

namespace {

constexpr int kReplyLineMax = 512;     // a line of a remote reply: 511 characters at once
constexpr int kRelayedLineMax = 1024;  // a relayed line: at most 1023 bytes
constexpr int kFinalWordsSeconds = 5;  // for the final line once the request's time is up
constexpr int kRelayBufSize = 16384;

// The connection limit; the tests of the suite shorten it.
int connect_limit_ms() {
    const char* ms = std::getenv("MENUD_TEST_MINDEX_CONNECT_MS");
    if (ms != nullptr && *ms != '\0') return std::atoi(ms);
    return kConnectLimitSeconds * 1000;
}

// The tests of the suite shorten the request's own deadline for the fan-out.
void shorten_deadline_for_tests() {
    const char* s = std::getenv("MENUD_TEST_MINDEX_DEADLINE_S");
    if (s != nullptr && *s != '\0' && std::atoi(s) > 0) set_client_deadline(std::atoi(s));
}

bool is_this_server(const char* host) {
    return std::strcmp(host, "localhost") == 0 || strcasecmp(host, Zehostname.c_str()) == 0;
}

// One write for the whole text, so that the lines of the searches never mix.
void put_line(int out, const std::string& text) {
    (void)writen(out, text.data(), static_cast<int>(text.size()));
}

// A relayed line that holds at most the limit, ending in CR LF.
std::string cut_line(const std::string& line) {
    if (line.size() < kRelayedLineMax && !line.empty() && line.back() == '\n') return line;
    return line.substr(0, kRelayedLineMax - 3) + "\r\n";
}

void note(int out, const char* text, const char* host) {
    put_line(out, "0\t\t\t\n0>>> NOTE: " + strformat(text, host) + "\t\t\t\n0\t\t\t\n");
}

// The child of one remote entry: the server's reply, line by line, to out (a pipe to the
// serving process, whose writes of a line are never split). Never returns.
[[noreturn]] void search_remote(int sock, const Slave& slave, const char* query, int out) {
    set_timeout_hook(nullptr);  // the request's deadline ends the reads; the child reports it
    int remote = SOCKconnect(slave.host, slave.port, connect_limit_ms());
    if (remote == -6) {
        LOGGopher(sock, "during mindex search, unable to establish a connection with %s",
                  slave.host);
        note(out, "unable to connect with %s", slave.host);
        _exit(255);
    }
    bool ended = false;
    if (remote >= 0) {
        std::string request = strformat("%s\t%s\r\n", slave.selector, query);
        FileStreamPtr in =
            writestring(remote, request.c_str()) == 0 ? FIOopenfd(remote, 1) : nullptr;
        char buf[kReplyLineMax];
        std::string line;
        while (in) {
            int n = in->readline(buf, sizeof buf);
            if (n <= 0) break;
            if (line.empty() && buf[0] == '.') {
                ended = true;
                break;
            }
            size_t len = std::strlen(buf);
            bool whole = buf[len - 1] == '\n';
            // A line over the limit keeps its start and its line end.
            if (line.size() < kRelayedLineMax) line += buf;
            if (!whole) continue;  // the rest of a long line follows
            if (line.size() >= kRelayedLineMax) line = cut_line(line);
            put_line(out, line);
            line.clear();
        }
        if (!line.empty()) put_line(out, cut_line(line));
        close(remote);
    }
    if (ended) _exit(0);
    LOGGopher(sock, "during mindex search, lost connection with %s", slave.host);
    note(out, "lost connection with %s during search", slave.host);
    _exit(255);
}

// Starts the child of a remote entry; its pid, or -1.
pid_t start_remote(int sock, Slave& slave, const char* query, int out_read, int out) {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a serving process killed outright takes it along
    if (getppid() != parent) _exit(255);
    setpgid(0, 0);
    // The serving process's handlers end a request (its pid file, its programs): not ours.
    for (int sig : {SIGTERM, SIGINT, SIGSEGV, SIGALRM, SIGHUP}) signal(sig, SIG_DFL);
    close(out_read);
    search_remote(sock, slave, query, out);
}

void stop_children() {
    for (int i = 0; i <= LastSlave; i++)
        if (slaves[i].pid > 0) kill(slaves[i].pid, SIGKILL);
}

void reap_children() {
    for (int i = 0; i <= LastSlave; i++) {
        if (slaves[i].pid <= 0) continue;
        int status;
        while (waitpid(slaves[i].pid, &status, 0) < 0 && errno == EINTR) {
        }
        slaves[i].pid = -1;
    }
}

// Passes what the children write on to the client until every child has closed its end
// (has ended), or the request must end (its deadline, the client or the listener gone).
// Why the relay ended.
ProgramWait relay(int sock, int from) {
    char buf[kRelayBufSize];
    for (;;) {
        ProgramWait why = program_wait(from, POLLIN);
        if (why != ProgramWait::kReady) return why;
        ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ProgramWait::kReady;
        // A client that went away is noticed by the next program_wait, which watches it.
        (void)writen(sock, buf, static_cast<int>(n));
    }
}

}  // namespace

bool parse_mindex_line(const char* line, Slave& slave) {
    if (line[0] == '#' || line[0] == '\0') return false;
    const char* space = std::strchr(line, ' ');
    if (space == nullptr || space == line) return false;
    size_t host_len = static_cast<size_t>(space - line);
    if (host_len >= kSlaveHostMax) return false;
    std::memcpy(slave.host, line, host_len);
    slave.host[host_len] = '\0';
    slave.port = std::atoi(space + 1);
    slave.selector[0] = '\0';
    const char* second = std::strchr(space + 1, ' ');
    if (second != nullptr) {
        const char* sel = second + 1;
        size_t len = std::strcspn(sel, " ");
        if (len >= kSlaveSelectorMax) len = kSlaveSelectorMax - 1;
        std::memcpy(slave.selector, sel, len);
        slave.selector[len] = '\0';
    }
    slave.sockfd = -1;
    slave.pid = -1;
    return true;
}

int getconfig(const char* name) {
    FilePtr f = rfopen(name, "r");
    if (!f) f = rfopen((std::string(name) + ".mindex").c_str(), "r");
    if (!f) return -2;
    LastSlave = -1;
    char line[kMindexLineMax];
    bool rest_of_long_line = false;
    while (std::fgets(line, sizeof line, f.get()) != nullptr) {
        bool whole = std::strchr(line, '\n') != nullptr;
        bool skip = rest_of_long_line;
        rest_of_long_line = !whole;
        if (skip) continue;
        ZapCRLF(line);
        if (LastSlave + 1 >= kSlavesMax) {
            if (line[0] != '#' && line[0] != '\0')
                Debugf("%s: entries after the %dth are left out\n", name, kSlavesMax);
            continue;
        }
        if (parse_mindex_line(line, slaves[LastSlave + 1])) LastSlave++;
    }
    return LastSlave;
}

void HandleQuery(int sockfd, const char* query) {
    Debugf("Number slaves is %d", LastSlave + 1);
    Debugf(", query is %s\n", query);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) err_dump("server: pipe error");
    UniqueFd from(ends[0]);
    UniqueFd to(ends[1]);
    for (int i = 0; i <= LastSlave; i++) {
        Slave& slave = slaves[i];
        if (is_this_server(slave.host)) {
            std::string path = anchor_client_path(slave.selector[0] ? slave.selector + 1 : "");
            index_search_part(sockfd, path.c_str(), query);
            continue;
        }
        slave.pid = start_remote(sockfd, slave, query, from.get(), to.get());
        if (slave.pid < 0) {
            stop_children();
            reap_children();
            err_dump("server: fork error");
        }
    }
    to.reset();
    // The children may take as long as the request may live, and no longer.
    TimeoutHook hook = set_timeout_hook(nullptr);
    ProgramWait why = relay(sockfd, from.get());
    if (why != ProgramWait::kReady) stop_children();
    reap_children();
    // The children share the deadline and may end at it (their reads give up) a moment
    // before the relay notices: a request past its deadline ends the same way either way.
    bool late = why == ProgramWait::kTimedOut ||
                (why == ProgramWait::kReady && client_deadline_left_ms() == 0);
    if (late) set_client_deadline(kFinalWordsSeconds);
    if (why != ProgramWait::kClientGone) (void)writestring(sockfd, ".\r\n");  // the last line
    set_timeout_hook(hook);
    if (late && hook != nullptr) hook();
}

int do_mindexd(int sockfd, const char* name, const char* query, int gplus, const char*) {
    const char* words = query != nullptr ? query : "";
    int last = getconfig(name);
    if (last == -2) {
        Abortoutput(sockfd, strformat("'%s' does not exist", name).c_str());
        return 0;
    }
    if (last < 0) {
        LOGGopher(sockfd, "can't read config file %s", name);
        Abortoutput(sockfd, "can't read config file");
        return 0;
    }
    if (gplus) (void)GSsendHeader(sockfd, -1);  // a lost client fails the writes that follow
    shorten_deadline_for_tests();
    HandleQuery(sockfd, words);
    LOGGopher(sockfd, "mindex search using %s.mindex for %s", name, words);
    return 0;
}
