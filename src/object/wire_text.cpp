/*
 * Trims line ends and reads delimited fields through a fixed buffer, piece by piece, so that an
 * overlong field is still consumed up to its delimiter.
 */
#include "object/wire_text.h"

#include <algorithm>
#include <cstring>

#include "io/byte_source.h"
#include "object/gopher_item.h"

void cut_line_end(std::string& s) {
    if (s.size() >= 2 && s[s.size() - 2] == '\r' && s.back() == '\n')
        s.resize(s.size() - 2);
    else if (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
}

int read_delimited(ByteSource& src, char delim, std::string* out, size_t keep) {
    char piece[kMenuLineMax];
    int first = 0;
    for (bool start = true;; start = false) {
        int rc = src.readtoken(piece, sizeof piece, delim);
        if (start) first = rc;
        // Input that ends after the first piece still makes a field, so first is returned; a read
        // error is passed on even then.
        if (rc <= 0) return start ? rc : (rc < 0 ? rc : first);
        // Bytes already in out count toward keep.
        if (out != nullptr && out->size() < keep) {
            size_t len = std::strlen(piece);
            out->append(piece, std::min(len, keep - out->size()));
        }
        // readtoken returns the buffer size only when it filled the buffer before delim.
        if (rc < static_cast<int>(sizeof piece)) return first;
    }
}

int skip_rest_of_line(ByteSource& src) {
    return read_delimited(src, '\n', nullptr, 0);
}
