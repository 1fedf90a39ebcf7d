/*
 * Cuts a byte stream into lines or tokens on top of readbuf, which a source such as BufferSource
 * implements. Both readline and readtoken go through read_until, and readlinezap builds on
 * readtoken.
 */
#include "io/byte_source.h"

#include <cstring>

int ByteSource::read_until(char* buf, int max, char end, bool zap) {
    if (buf == nullptr || max <= 0) return -1;
    // i runs one ahead of stored, reserving room for the final NUL. Only a found terminator evens
    // them: "ab\n" returns 3, and so does "ab" cut off by the end of input.
    int i = 1;
    int stored = 0;
    while (i < max) {
        char c;
        int rc = readbuf(&c, 1);
        if (rc == 0) {
            if (stored == 0) {
                buf[0] = '\0';
                return 0;
            }
            break;
        }
        if (rc < 0) {
            buf[stored] = '\0';
            return -1;
        }
        if (c == end) {
            buf[stored++] = zap ? '\0' : c;
            break;
        }
        buf[stored++] = c;
        i++;
    }
    buf[stored] = '\0';
    return i;
}

int ByteSource::readline(char* buf, int max) {
    return read_until(buf, max, '\n', false);
}

int ByteSource::readtoken(char* buf, int max, char zapchar) {
    return read_until(buf, max, zapchar, true);
}

int ByteSource::readlinezap(char* buf, int max) {
    int rc = readtoken(buf, max, '\n');
    if (rc > 0) {
        // For "ab\r\n" readtoken returns 4 and has zapped the LF, so the CR is now last; dropping
        // it gives 3.
        size_t len = std::strlen(buf);
        if (len > 0 && buf[len - 1] == '\r') {
            buf[len - 1] = '\0';
            rc--;
        }
    }
    return rc;
}

int BufferSource::readbuf(char* dst, int n) {
    if (n <= 0) return 0;
    size_t take = bytes_.size() - pos_;
    if (take > static_cast<size_t>(n)) take = static_cast<size_t>(n);
    std::memcpy(dst, bytes_.data() + pos_, take);
    pos_ += take;
    return static_cast<int>(take);
}
