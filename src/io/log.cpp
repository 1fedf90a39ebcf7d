#include "io/log.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "io/debug.h"
#include "io/globals.h"
#include "io/openers.h"
#include "io/sockets.h"
#include "io/strformat.h"
#include "io/text.h"

int LOGFileDesc = kLogNone;

namespace {

constexpr int kCtimeLength = 24;  // "Wed Jun 30 21:49:08 1993"

void syslog_default(int priority, const char* text) {
    syslog(priority, "%s", text);
}

SyslogSink g_syslog_sink = syslog_default;

// The time in the 24-character ctime form; a time ctime cannot show gives spaces.
std::string ctime_text(time_t now) {
    char buf[64];
    if (ctime_r(&now, buf) == nullptr) return std::string(kCtimeLength, ' ');
    std::string text(buf);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Holds a write lock on the whole log file while it lives; waits for it. Children of the
// server all append to one file, and the lock keeps their lines from interleaving.
class WholeFileLock {
  public:
    explicit WholeFileLock(int fd) : fd_(fd) { set(F_WRLCK); }
    ~WholeFileLock() { set(F_UNLCK); }
    WholeFileLock(const WholeFileLock&) = delete;
    WholeFileLock& operator=(const WholeFileLock&) = delete;

  private:
    void set(short type) {
        struct flock fl = {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        while (fcntl(fd_, F_SETLKW, &fl) == -1 && errno == EINTR) {
        }
    }
    int fd_;
};

void write_line(int fd, const std::string& line) {
    WholeFileLock lock(fd);
    lseek(fd, 0, SEEK_END);
    while (write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

}  // namespace

void LOGsetSyslogSink(SyslogSink sink) {
    g_syslog_sink = sink != nullptr ? sink : syslog_default;
}

void LOGsyslog(int priority, const char* text) {
    g_syslog_sink(priority, text);
}

LogDestination LOGopen(const char* log_file) {
    LogDestination dest;
    if (log_file == nullptr || log_file[0] == '\0') return dest;
    if (strcasecmp(log_file, "syslog") == 0) {
        dest.desc = kLogSyslog;
        return dest;
    }
    // Never through a link: the log is opened as root, a link could name any file.
    UniqueFd fd = uopen(log_file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (!fd) {
        dest.failed = true;
        return dest;
    }
    dest.desc = fd.release();
    return dest;
}

bool LOGpathIsLink(const char* log_file) {
    if (log_file == nullptr || log_file[0] == '\0' || strcasecmp(log_file, "syslog") == 0)
        return false;
    struct stat st;
    return lstat(log_file, &st) == 0 && S_ISLNK(st.st_mode);
}

std::string LOGwho() {
    std::string who = printable_text(
        CurrentUser.has_value() ? strformat("%s@%s", CurrentUser.c_str(), CurrentPeerLookup())
                                : std::string(CurrentPeerLookup()));
    cut_to(who, kLogWhoMax - 1);
    return who;
}

std::string LOGline(time_t now, int pid, const std::string& message) {
    std::string line = strformat("%s %d %s : ", ctime_text(now).c_str(), pid, LOGwho().c_str());
    std::string text = message;
    cut_to(text, kLogMessageMax - 1);
    // The line feed always stays, so a long entry never runs into the next one.
    size_t room = static_cast<size_t>(kLogLineMax - 2);
    line += text;
    cut_to(line, room);
    line += '\n';
    return line;
}

void LOGGopher(int /*sock*/, const char* fmt, ...) {
    if (LOGFileDesc == kLogNone) return;
    int saved = errno;
    va_list ap;
    va_start(ap, fmt);
    // Client bytes reach the log only as printable text: no terminal controls, no forged lines.
    std::string message = printable_text(vstrformat(fmt, ap));
    va_end(ap);
    cut_to(message, kLogMessageMax - 1);

    if (LOGFileDesc == kLogSyslog) {
        std::string peer = printable_text(CurrentPeerLookup());
        LOGsyslog(LOG_INFO, strformat("%s : %s", peer.c_str(), message.c_str()).c_str());
    } else {
        std::string line = LOGline(time(nullptr), static_cast<int>(getpid()), message);
        write_line(LOGFileDesc, line);
        if (DEBUG) Debugf("%s", line.c_str());
    }
    errno = saved;
}
