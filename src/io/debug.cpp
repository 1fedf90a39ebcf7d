/*
 * Formats the text and writes it unbuffered to standard error, resuming after partial or
 * interrupted writes and dropping the rest on another failure.
 */
#include "io/debug.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "io/globals.h"
#include "io/strformat.h"

void Debugf(const char* fmt, ...) {
    if (!DEBUG) return;
    // The caller may still need the errno from before this call.
    int saved = errno;
    va_list ap;
    va_start(ap, fmt);
    std::string text = vstrformat(fmt, ap);
    va_end(ap);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    errno = saved;
}
