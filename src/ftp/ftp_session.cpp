#include "ftp/ftp_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ftp/ftp_reply.h"
#include "io/client_deadline.h"
#include "io/debug.h"
#include "io/error.h"
#include "io/log.h"
#include "io/menud_exit.h"
#include "io/netio.h"
#include "io/sockets.h"
#include "io/strformat.h"
#include "io/text.h"
#include "io/unique_fd.h"
#include "object/gopher_item.h"

int Gsockfd = -1;
int GFTPplus = 0;
int SentGPHeader = 0;
int GETDIR = 0;

int FTPwait(int fd, short events) {
    if (client_deadline_active()) return client_deadline_wait(fd, events);
    struct pollfd p = {fd, events, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    return 0;
}

void FTPheaderFirst(long long n) {
    if (!GFTPplus || SentGPHeader || Gsockfd < 0) return;
    (void)GSsendHeader(Gsockfd, n);  // a lost client fails the writes that follow too
    SentGPHeader = 1;
}

namespace {

int message_line(char type, const std::string& text, const char* who) {
    FTPheaderFirst(-1);
    std::string line = GFTPplus ? "+INFO: " : "";
    line += type;
    line += text + "\t\terror.host\t1\r\n";
    if (writestring(Gsockfd, line.c_str()) < 0) {
        Debugf("%s gave errno %d", who, errno);
        Gsockfd = -1;
        return -1;
    }
    return 0;
}

// The address of host. A name is looked up in a child, so that a slow name service holds
// the request no longer than its deadline; a numeric address needs no lookup. False with
// errno set (ETIMEDOUT when the deadline passed first) when there is none.
bool resolve(const char* host, struct in_addr* out) {
    if (inet_pton(AF_INET, host, out) == 1) return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) return false;
    UniqueFd from(ends[0]), to(ends[1]);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The lookup goes with the request, however the request ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) signal(sig, SIG_DFL);
        struct in_addr found = {};
        if (!SOCKipv4Address(host, &found)) _exit(1);
        _exit(write(to.get(), &found, sizeof found) == sizeof found ? 0 : 1);
    }
    to.reset();
    struct in_addr found = {};
    ssize_t n = -1;
    bool timed_out = false;
    do {
        timed_out = FTPwait(from.get(), POLLIN) < 0;
        if (!timed_out) n = read(from.get(), &found, sizeof found);
    } while (!timed_out && n < 0 && errno == EINTR);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (n != sizeof found) {
        errno = timed_out ? ETIMEDOUT : EHOSTUNREACH;
        return false;
    }
    *out = found;
    return true;
}

// A connection to port 21 of host that is given up at the request's deadline; -1 with errno
// set on failure.
int connect_within_deadline(const char* host) {
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kFTPport);
    if (!resolve(host, &addr.sin_addr)) return -1;
    UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s) return -1;
    if (connect(s.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0) {
        if (errno != EINPROGRESS) return -1;
        if (FTPwait(s.get(), POLLOUT) < 0) return -1;
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) < 0) return -1;
        if (err != 0) {
            errno = err;
            return -1;
        }
    }
    int flags = fcntl(s.get(), F_GETFL);
    if (flags < 0 || fcntl(s.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return -1;
    return s.release();
}

// One data connection on the listening socket, from the control connection's peer only:
// a connection from any other address is closed and the wait goes on. -4 on failure.
int accept_from_peer(int listener, struct in_addr peer) {
    int flags = fcntl(listener, F_GETFL);
    if (flags >= 0) fcntl(listener, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
        if (FTPwait(listener, POLLIN) < 0) return -4;
        struct sockaddr_in from = {};
        socklen_t len = sizeof from;
        int c = accept4(listener, reinterpret_cast<struct sockaddr*>(&from), &len, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                continue;
            return -4;
        }
        if (from.sin_family == AF_INET && from.sin_addr.s_addr == peer.s_addr) return c;
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
        LOGGopher(-1, "Refused an FTP data connection from %s", dotted);
        close(c);
    }
}

// The format with its "%s" (if any) replaced by arg, cut to the command limit.
std::string fill_command(const char* format, const char* arg) {
    std::string line = format;
    size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, arg != nullptr ? arg : "");
    cut_to(line, kFTPcommandMax - 1);
    return line;
}

bool has_other_form(const char* arg, const char* plain) {
    return arg != nullptr && plain != nullptr && std::strcmp(arg, plain) != 0;
}

// Replies that say the server took a quoted name literally and found nothing of that name.
bool not_found(int code) {
    return code == 550 || code == 553 || code == 501;
}

void close_quietly(FtpSession& ftp) {
    FTPcloseData(ftp);
    ftp.ctl.reset();
    if (ftp.ctlfd >= 0) close(ftp.ctlfd);
    ftp.ctlfd = -1;
}

}  // namespace

FtpSession::~FtpSession() {
    FTPcloseData(*this);
    if (ctlfd >= 0) FTPbyebye(*this);
    close_quietly(*this);
}

int FTPreadLine(ByteSource& src, char* buf, int size, bool* cut) {
    int rc = src.readline(buf, size);
    if (cut != nullptr) *cut = false;
    if (rc <= 0) {
        buf[0] = '\0';
        return rc;
    }
    bool at_lf = buf[rc - 1] == '\n' && rc < size;
    int stored = at_lf ? rc : rc - 1;
    for (int i = 0; i < stored; ++i)
        if (buf[i] == '\0') buf[i] = ' ';
    if (!at_lf && stored == size - 1) {
        // The rest of an over-long line is dropped, so that it is not taken for a line.
        if (cut != nullptr) *cut = true;
        char rest[512];
        for (;;) {
            int r = src.readline(rest, sizeof rest);
            if (r <= 0 || (rest[r - 1] == '\n' && r < static_cast<int>(sizeof rest))) break;
        }
    }
    ZapCRLF(buf);
    return stored;
}

std::unique_ptr<FtpSession> FTPnew(const char* host) {
    if (host == nullptr || *host == '\0') {
        Debugf("FTPnew, bad param..\n");
        return nullptr;
    }
    auto ftp = std::make_unique<FtpSession>();
    if (FTPconnect(*ftp, host) != 1) {
        Debugf("FTPnew: FTPconnect failed to %s\n", host);
        return nullptr;
    }
    return ftp;
}

void FTPdestroy(std::unique_ptr<FtpSession> ftp) {
    ftp.reset();
}

int FTPconnect(FtpSession& ftp, const char* host) {
    int fd = connect_within_deadline(host);
    if (fd < 0) {
        std::string reason = sys_err_str();
        // The caller ends the reply after a failed connection.
        (void)FTPerrorMessage(
            strformat("failed to connect to %s %s\n", host, reason.c_str()).c_str());
        return 0;
    }
    ftp.ctlfd = fd;
    ftp.ctl = FIOopenfd(fd, 1);
    socklen_t len = sizeof ftp.local;
    getsockname(fd, reinterpret_cast<struct sockaddr*>(&ftp.local), &len);
    len = sizeof ftp.peer;
    getpeername(fd, reinterpret_cast<struct sockaddr*>(&ftp.peer), &len);
    char buf[kFTPreplyMax];
    // A refused or lost banner ends the request inside FTPgetReply; one cut short fails the
    // login that follows.
    (void)FTPgetReply(ftp, 299, buf, sizeof buf);
    ftp.kind = FTPkindFromBanner(buf);
    FTPfindType(ftp);
    return 1;
}

void FTPfindType(FtpSession& ftp) {
    if (ftp.kind != FTPKIND_NONE) return;
    if (FTPsend(ftp, "SYST") != 0) return;
    char buf[kFTPreplyMax];
    int code = FTPgetReply(ftp, 999, buf, sizeof buf);
    // Servers that answer nothing before the login are asked again after it.
    ftp.syst_refused = code == 530;
    if (code != 215) return;
    Debugf("Analyzing ftp syst output\n");
    ftp.kind = FTPkindFromSyst(buf);
}

int FTPsend(FtpSession& ftp, const char* line) {
    Debugf("--> %s\n", line);
    if (ftp.ctlfd < 0) return 1;
    std::string text = std::string(line) + "\r\n";
    return writen(ftp.ctlfd, text.data(), static_cast<int>(text.size())) ==
                   static_cast<int>(text.size())
               ? 0
               : 1;
}

int FTPgetReplyline(FtpSession& ftp, char* buf, int size) {
    if (!ftp.ctl) {
        buf[0] = '\0';
        return -1;
    }
    if (FTPreadLine(*ftp.ctl, buf, size, nullptr) <= 0) return -1;
    Debugf("<-- %s\n", buf);
    return FTPreplyCode(buf);
}

namespace {

// An error reply: its lines go to the log and to the client as error lines, then the
// request ends.
[[noreturn]] void reply_failed(FtpSession& ftp, char* buf, int size, bool whole) {
    LOGGopher(-1, "%s", buf);
    std::string first = buf;
    int ok = FTPerrorMessage(buf);
    while (whole && ok == 0 && !FTPendsReply(first.c_str(), buf)) {
        if (FTPgetReplyline(ftp, buf, size) < 0) break;
        ok = FTPerrorMessage(buf);
    }
    FTPfail(ftp);
}

}  // namespace

int FTPgetReply(FtpSession& ftp, int maxok, char* buf, int size) {
    int code = FTPgetReplyline(ftp, buf, size);
    if (code > maxok) reply_failed(ftp, buf, size, true);
    if (code == -1) FTPfail(ftp);
    std::string first = buf;
    while (!FTPendsReply(first.c_str(), buf)) {
        if (FTPinfoMessage(buf) < 0) return -1;
        if (FTPgetReplyline(ftp, buf, size) < 0) return -1;
    }
    code = FTPreplyCode(buf);
    // Every reply ends with a code: a line without one is no reply at all.
    if (code < 100) reply_failed(ftp, buf, size, false);
    return code;
}

int FTPcommand(FtpSession& ftp, const char* format, const char* arg, int maxok, const char* plain) {
    char buf[kFTPreplyMax];
    if (FTPsend(ftp, fill_command(format, arg).c_str()) != 0) return -1;
    if (!has_other_form(arg, plain)) return FTPgetReply(ftp, maxok, buf, sizeof buf);
    // A quoted name, or one with "?" for characters a server may not take: a server that
    // takes the argument as it stands finds nothing by that name and is asked once more for
    // the name itself.
    int code = FTPgetReply(ftp, maxok > 599 ? maxok : 599, buf, sizeof buf);
    if (code <= maxok && code >= 0) return code;
    if (not_found(code)) {
        if (FTPsend(ftp, fill_command(format, plain).c_str()) != 0) return -1;
        return FTPgetReply(ftp, maxok, buf, sizeof buf);
    }
    LOGGopher(-1, "%s", buf);
    (void)FTPerrorMessage(buf);  // FTPfail ends the request after it either way
    FTPfail(ftp);
}

int FTPlogin(FtpSession& ftp, const char* user, const char* password) {
    int code = FTPcommand(ftp, "USER %s", user, 599);
    if (code >= 400 || code == -1) {
        FTPcloseData(ftp);
        (void)writestring(Gsockfd, ".\r\n");  // the reply's last line; the caller ends it
        return -1;
    }
    // A PASS over 399 ends the request inside FTPcommand; a lost control connection fails
    // the data connection that follows.
    if (code > 300) (void)FTPcommand(ftp, "PASS %s", password, 399);
    if (ftp.syst_refused) FTPfindType(ftp);
    return 0;
}

void FTPbyebye(FtpSession& ftp) {
    // The client's reply is complete by now, and a server that never answers QUIT must not
    // hold it open: QUIT goes out, whatever has arrived is read without waiting, and the
    // connection is closed.
    if (ftp.quitting || FTPsend(ftp, "QUIT") != 0) return;
    ftp.quitting = true;
    char buf[kFTPreplyMax];
    while (recv(ftp.ctlfd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

int FTPopenData(FtpSession& ftp, const char* format, const char* arg, int maxok,
                const char* plain) {
    struct sockaddr_in addr = {};
    int ls = SOCKlisten(&addr, &ftp.local);
    if (ls < 0) return ls;
    UniqueFd listener(ls);
    std::string port = FTPportCommand(addr);
    if (FTPcommand(ftp, port.c_str(), nullptr, 201) < 0) return -1;
    int code = FTPcommand(ftp, format, arg, maxok, plain);
    if (code < 0) return -1;
    // A preliminary reply (150 and the like): the final one follows the data.
    ftp.reply_pending = code < 200;
    int c = accept_from_peer(listener.get(), ftp.peer.sin_addr);
    if (c < 0) return c;
    FTPcloseData(ftp);
    ftp.datafd = c;
    ftp.data = FIOopenfd(c, 1);
    return c;
}

int FTPtransferReply(FtpSession& ftp, char* buf, int size) {
    buf[0] = '\0';
    if (!ftp.reply_pending) return 0;
    ftp.reply_pending = false;
    if (FTPgetReplyline(ftp, buf, size) < 0) return -1;
    std::string first = buf;
    while (!FTPendsReply(first.c_str(), buf))
        if (FTPgetReplyline(ftp, buf, size) < 0) return -1;
    int code = FTPreplyCode(buf);
    return code < 100 ? -1 : code;
}

int FTPread(FtpSession& ftp, char* buf, int size) {
    if (ftp.datafd < 0) return -1;
    for (;;) {
        if (client_deadline_check() < 0) return -1;
        ssize_t rc = recv(ftp.datafd, buf, static_cast<size_t>(size), MSG_DONTWAIT);
        if (rc >= 0) return static_cast<int>(rc);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (FTPwait(ftp.datafd, POLLIN) < 0) return -1;
    }
}

void FTPcloseData(FtpSession& ftp) {
    ftp.data.reset();
    if (ftp.datafd >= 0) close(ftp.datafd);
    ftp.datafd = -1;
}

void FTPchdir(FtpSession& ftp, const char* dir, const char* plain) {
    char buf[kFTPreplyMax];
    if (FTPsend(ftp, fill_command("CWD %s", dir).c_str()) != 0) FTPfail(ftp);
    int code = FTPgetReply(ftp, 599, buf, sizeof buf);
    if (code >= 0 && code < 300) return;
    if (has_other_form(dir, plain) && not_found(code)) {
        if (FTPsend(ftp, fill_command("CWD %s", plain).c_str()) != 0) FTPfail(ftp);
        code = FTPgetReply(ftp, 599, buf, sizeof buf);
        if (code >= 0 && code < 300) return;
    }
    // The client learns why the directory stays closed before the parents are tried (a lost
    // client fails the writes that follow too).
    (void)FTPerrorMessage(buf);
    if ((code == 450 || code == 550 || code == 553) && std::strcmp(dir, "/") != 0) {
        std::string parent = dir;
        size_t slash = parent.rfind('/');
        if (slash != std::string::npos) {
            parent.resize(slash == 0 ? 1 : slash);
            FTPchdir(ftp, parent.c_str());
        }
    }
    FTPfail(ftp);
}

std::string FTPwalkchdir(FtpSession& ftp, const char* path, std::string* plain_last) {
    FtpWalk walk = FTPsplitWalk(path);
    for (const std::string& dir : walk.dirs)
        FTPchdir(ftp, FTPwalkComponent(dir).c_str(), dir.c_str());
    if (plain_last != nullptr) *plain_last = walk.last;
    return FTPwalkComponent(walk.last);
}

int FTPerrorMessage(const char* text) {
    if (text == nullptr || Gsockfd == -1) return 0;
    return message_line('3', FTPmessageText(text), "FTPerrorMessage");
}

int FTPinfoMessage(const char* text) {
    if (text == nullptr || Gsockfd == -1 || !GETDIR) return 0;
    std::string t = FTPmessageText(text);
    if (t.size() > 3 && t[3] == '-') t.erase(0, 4);
    return message_line('i', t, "FTPinfoMessage");
}

void FTPfail(FtpSession& ftp) {
    if (Gsockfd >= 0) (void)writestring(Gsockfd, ".\r\n");  // the last line; the process ends
    FTPcloseData(ftp);
    if (ftp.ctlfd >= 0) FTPbyebye(ftp);
    close_quietly(ftp);
    menud_exit(-1);
}
