#include "io/dedot.h"

namespace {

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

// How many characters of the component at s are a "." or ".." name to drop (0: an ordinary
// name). Quotes directly after the first dot, or one quote after a second dot, do not hide
// such a name; a "/" that ends it is dropped with it.
int dot_component_length(const char* s) {
    int j = 1;
    while (is_quote(s[j])) j++;
    const char* tail = s + j;
    if (tail[0] == '/') return j + 1;
    if (tail[0] == '\0') return j;
    if (tail[0] == '.') {
        if (tail[1] == '/' || is_quote(tail[1])) return j + 2;
        if (tail[1] == '\0') return j + 1;
    }
    return 0;
}

}  // namespace

void dedot2(const char* src, char* dst) {
    // The write position never passes the read position, so dst may be src.
    int i = 0;
    int o = 0;
    while (src[i] != '\0') {
        if (src[i] == '/') {
            dst[o++] = '/';
            while (src[i] == '/') i++;
            continue;
        }
        if (src[i] == '.') {
            int drop = dot_component_length(src + i);
            if (drop > 0) {
                i += drop;
                continue;
            }
        }
        while (src[i] != '\0' && src[i] != '/') dst[o++] = src[i++];
    }
    dst[o] = '\0';
}
