#include "io/error.h"

#include <syslog.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "io/log.h"
#include "io/menud_exit.h"
#include "io/strformat.h"
#include "io/text.h"

namespace {

// Builds the report, sends it to the system log and the transfer log; errno is kept.
void err_report(bool with_system_error, const char* fmt, va_list ap) {
    int saved = errno;
    std::string emesgstr = printable_text(vstrformat(fmt, ap));
    if (with_system_error) emesgstr += " " + sys_err_str(saved);
    cut_to(emesgstr, kErrMessageMax - 1);
    LOGsyslog(LOG_ERR, emesgstr.c_str());
    LOGGopher(-1, "%s", emesgstr.c_str());
    errno = saved;
}

}  // namespace

void err_init() {
    // Connect at once: a request's process runs in a chroot, where the log socket cannot be
    // reached by name any more. The old connection is dropped first, since the daemon step
    // closes every descriptor behind the system log's back. Never the console: without a
    // system log daemon every process would queue on it.
    closelog();
    openlog("menud", LOG_PID | LOG_NDELAY, LOG_DAEMON);
    setlogmask(LOG_UPTO(LOG_INFO));
}

void err_quit(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    err_report(false, fmt, ap);
    va_end(ap);
    menud_exit(1);
}

void err_sys(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    err_report(true, fmt, ap);
    va_end(ap);
    menud_exit(1);
}

void err_ret(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    err_report(true, fmt, ap);
    va_end(ap);
}

void err_dump(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    err_report(true, fmt, ap);
    va_end(ap);
    menud_remove_pidfile();
    std::abort();
}

std::string sys_err_str(int errnum) {
    if (errnum == 0) return std::string();
    const char* description = errnum > 0 ? strerrordesc_np(errnum) : nullptr;
    std::string text =
        description != nullptr ? strformat("(%s)", description) : strformat("(errno = %d)", errnum);
    cut_to(text, kSysErrMax - 1);
    return text;
}

std::string sys_err_str() {
    return sys_err_str(errno);
}
