/*
 * Formats one message and writes it to the configured log, giving up a parked /dev/null descriptor
 * for the length of the entry.
 */
#include "server/listener_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "config/server_config.h"
#include "io/log.h"
#include "io/strformat.h"
#include "io/unique_fd.h"

namespace {

UniqueFd reserve;

}  // namespace

void listener_log_reserve() {
    if (!reserve.valid()) reserve.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
}

void listener_log_release() {
    reserve.reset();
}

void listener_log(const char* fmt, ...) {
    if (!Config || Config->log_file.length() == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::string message = vstrformat(fmt, ap);
    va_end(ap);

    // The opens and closes below may change errno, which the caller may still need.
    int saved = errno;
    bool had_reserve = reserve.valid();
    reserve.reset();  // its slot is free for the log while the entry is written
    LogDestination dest = LOGopen(Config->log_file.c_str());
    if (!dest.failed) {
        LOGFileDesc = dest.desc;
        LOGGopher(-1, "%s", message.c_str());
        if (LOGFileDesc >= 0) close(LOGFileDesc);
        LOGFileDesc = kLogNone;
    }
    // Retaken only if held before, so a child that released it does not regain it by logging.
    if (had_reserve) listener_log_reserve();
    errno = saved;
}
