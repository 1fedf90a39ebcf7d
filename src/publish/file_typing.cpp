// The item type of a directory entry: its kind, then the first bytes of a plain file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "io/openers.h"
#include "io/text.h"
#include "publish/directory_scan.h"
#include "publish/multipart_probe.h"
#include "publish/scan_config.h"

namespace {

struct Typing {
    char type;
    char prefix;
};

// The first bytes of a file, as a text that ends at the first NUL (as the tests see them).
struct Head {
    char text[kTypingBytes + 1];
};

// Reads the first bytes of the open file; false when it cannot be read.
bool read_first_bytes(int fd, Head& head) {
    ssize_t n;
    do {
        n = ::read(fd, head.text, kTypingBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    head.text[n] = '\0';
    return true;
}

// The first bytes of the file; false when it cannot be opened or read.
bool read_first_bytes(const char* name, Head& head) {
    UniqueFd fd = ropen(name, O_RDONLY | O_NONBLOCK);
    return fd && read_first_bytes(fd.get(), head);
}

// Each test that succeeds overrides the ones before it.
Typing type_by_content(const Head& head, GopherItem& gs) {
    Typing t{'0', '0'};
    if (begins_with(head.text, ".snd")) t = {'s', 's'};
    if (is_multipartfile(head.text) != -2) {
        t = {'1', 'm'};
        gs.plus = 0;
    }
    if (begins_with(head.text, "begin")) t = {'6', '6'};
    if (begins_with(head.text, "GIF")) t = {'I', '9'};
    return t;
}

// Sets the selector: the prefix character, then the path. A scan's paths fit the buffer, so
// the selector goes into the item's own (reused) buffer without a string between.
void set_selector(GopherItem& gs, char prefix, const char* path) {
    char sel[kScanPathMax + 1];
    size_t n = std::strlen(path);
    if (n + 1 >= sizeof sel) {
        gs.path.set(std::string(1, prefix) + path);
        return;
    }
    sel[0] = prefix;
    std::memcpy(sel + 1, path, n + 1);
    gs.path.set(sel);
}

void type_plain_file(const char* path, const Head& head, GopherItem& gs) {
    Typing t = type_by_content(head, gs);
    gs.type = t.type;
    set_selector(gs, t.prefix, path);
}

void type_directory(const char* path, GopherItem& gs) {
    gs.type = '1';
    set_selector(gs, '1', path);
    gs.ttl = scan_config().cache_time;
}

}  // namespace

void Getfiletypes(const char* path, const char* name, GopherItem& gs) {
    struct stat st;
    Getfiletypes(path, name, gs, st);
}

void Getfiletypes(const char* path, const char* name, GopherItem& gs, struct stat& st,
                  unsigned char kind) {
    // Most entries are plain files or directories: one confined open tells which and gives
    // the first bytes. Whatever it cannot open is typed the long way, by what the name is.
    if (UniqueFd fd = ropen_entry(name, kind, O_RDONLY | O_NONBLOCK, &st)) {
        if (S_ISREG(st.st_mode)) {
            Head head;
            if (!read_first_bytes(fd.get(), head)) {
                gs.type = '3';
                return;
            }
            type_plain_file(path, head, gs);
            return;
        }
        // A directory the scan lists as one, opened without following a link, is what
        // isadir would find: inside the tree, and there.
        if (kind == DT_DIR && S_ISDIR(st.st_mode)) {
            type_directory(path, gs);
            return;
        }
    }
    st = {};
    (void)ustat(name, &st);  // a name that cannot be read keeps the zeroed status
    switch (isadir(name)) {
        case 1:
            type_directory(path, gs);
            return;
        case 0: {
            Head head;
            if (!read_first_bytes(name, head)) break;
            type_plain_file(path, head, gs);
            return;
        }
        default:
            break;
    }
    gs.type = '3';
}
