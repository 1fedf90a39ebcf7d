/*
 * Formats through vsnprintf in up to two passes: the first fills a stack buffer and reports the
 * full length, the second runs only for longer text.
 */
#include "io/strformat.h"

#include <cstdio>

std::string vstrformat(const char* fmt, va_list ap) {
    char small[256];
    va_list again;
    // The first pass uses up ap, so a second needs its own copy.
    va_copy(again, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(again);
        return std::string();
    }
    // 255 characters fit beside the terminator; 256 do not.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<size_t>(n));
    }
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

std::string strformat(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = vstrformat(fmt, ap);
    va_end(ap);
    return out;
}
