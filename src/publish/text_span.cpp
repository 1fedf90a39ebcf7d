#include "publish/text_span.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kScanBlock = 8192;

}  // namespace

long long text_span(int fd, long start, long end) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    long long size = st.st_size;
    if (start < 0) start = 0;
    if (start >= size) return 0;
    if (end <= 0) return size - start;
    char buf[kScanBlock];
    // The line that holds byte end - 1 (or the first line, when end is not past start).
    for (long long at = end - 1 > start ? end - 1 : start; at < size;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n <= 0) break;
        const void* lf = std::memchr(buf, '\n', static_cast<size_t>(n));
        if (lf != nullptr) return at + (static_cast<const char*>(lf) - buf) + 1 - start;
        at += n;
    }
    return size - start;
}
