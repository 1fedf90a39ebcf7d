#include "publish/menu_cache.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "config/server_config.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/send_file.h"
#include "io/strformat.h"
#include "io/text.h"
#include "io/tls_connection.h"
#include "io/unique_fd.h"

namespace {

// Temporary caches are named after the cache they replace, so they too begin with ".cache"
// and never show in a menu.
constexpr const char* kTempSuffix = ".tmp";
constexpr int kTempNameTries = 100;
// A file smaller than this is sent from memory in one write, with the end line that follows
// it in the same packet; a larger one with sendfile.
constexpr size_t kSmallFileMax = 16384;

}  // namespace

UniqueFd create_cache_temp(int dirfd, const char* final_name, std::string& name, int mode) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < kTempNameTries; attempt++) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return UniqueFd();
        name = std::string(final_name) + kTempSuffix;
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        UniqueFd fd(::openat(dirfd, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd || errno != EEXIST) return fd;
    }
    return UniqueFd();
}

namespace {

bool write_all(int fd, const std::string& text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Writes a new cache through a temporary file in the directory and renames it into place,
// both relative to the directory's descriptor. write(fd) returns 0 on success. Nothing
// changes when any step fails.
template <class Write>
void replace_cache(int dirfd, const char* name, Write&& write) {
    std::string temp;
    UniqueFd fd = create_cache_temp(dirfd, name, temp);
    if (!fd) return;
    bool ok = ::fchmod(fd.get(), kCacheFileMode) == 0 && write_all(fd.get(), menu_cache_marker()) &&
              write(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    if (!ok || ::renameat(dirfd, temp.c_str(), dirfd, name) != 0)
        ::unlinkat(dirfd, temp.c_str(), 0);
}

// Reads up to n bytes of a plain file at offset into buf: the count read (short only at the
// end of the file), -1 when the file cannot be read.
ssize_t read_at(int fd, char* buf, size_t n, off_t offset) {
    for (;;) {
        ssize_t r = ::pread(fd, buf, n, offset);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// The file at path open for reading when it is a plain file, its status in *st.
UniqueFd open_plain_file(const char* path, struct stat* st) {
    UniqueFd fd = ropen(path, O_RDONLY, 0, st);
    if (!fd || !S_ISREG(st->st_mode)) return UniqueFd();
    return fd;
}

// Whether the file open as fd begins with the bytes of head.
bool begins_with_head(int fd, const std::string& head) {
    if (head.empty()) return true;
    std::string first(head.size(), '\0');
    return read_at(fd, first.data(), first.size(), 0) == static_cast<ssize_t>(first.size()) &&
           first == head;
}

// Sends the bytes of a small file after its first `skip`, read at once into block (got of
// block_size bytes), in one write whose last piece may wait for the write that follows (the
// menu's end line). What a file grown since its size was taken holds beyond the block is sent
// after it. 0 when all was sent, -2 when the client went away or the file could not be read.
int send_small(int sock, int fd, const char* block, size_t got, size_t block_size, size_t skip) {
    int len = static_cast<int>(got - skip);
    if (got < block_size) return writen_more(sock, block + skip, len) == len ? 0 : -2;
    if (writen(sock, block + skip, len) != len) return -2;
    return send_file_range(sock, fd, static_cast<off_t>(got), -1) == 0 ? 0 : -2;
}

// Sends the rest of the open file from offset; see send_data_file.
int send_rest(int sock, int fd, off_t offset, std::string* copy) {
    if (copy == nullptr) return send_file_range(sock, fd, offset, -1) == 0 ? 0 : -2;
    // The walk reads the menu back from the same bytes it sent.
    size_t first = copy->size();
    char block[kCacheCopyBlock];
    for (;;) {
        ssize_t n = ::pread(fd, block, sizeof block, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            copy->resize(first);
            return -1;
        }
        if (n == 0) break;
        copy->append(block, static_cast<size_t>(n));
        offset += n;
    }
    int len = static_cast<int>(copy->size() - first);
    return writen(sock, copy->data() + first, len) == len ? 0 : -2;
}

// Sends the file open as fd (of the size given) after its first bytes, which must be `head`;
// -1, with nothing sent, when they are not. A small file is read once, head and all.
int send_file_after(int sock, int fd, off_t size, const std::string& head, std::string* copy) {
    if (copy == nullptr && size < static_cast<off_t>(kSmallFileMax)) {
        char block[kSmallFileMax];
        ssize_t got = read_at(fd, block, sizeof block, 0);
        if (got < static_cast<ssize_t>(head.size()) ||
            head.compare(0, head.size(), block, head.size()) != 0)
            return -1;
        return send_small(sock, fd, block, static_cast<size_t>(got), sizeof block, head.size());
    }
    if (!begins_with_head(fd, head)) return -1;
    return send_rest(sock, fd, static_cast<off_t>(head.size()), copy);
}

}  // namespace

int Cachetimedout(const char* file, int seconds, int /*ignored*/) {
    struct stat st;
    time_t now = std::time(nullptr);
    Debugf("Cache now: %d, ", static_cast<int>(now));
    if (rstat(file, &st) != 0) return 1;
    Debugf("cache file: %d\n", static_cast<int>(st.st_mtime));
    return now >= st.st_mtime + seconds ? 1 : 0;
}

bool gplus_caching(const ServerConfig& cfg) {
    return cfg.caching != 0 && !tls_client();
}

bool is_cache_name(const char* name) {
    return begins_with(name, kPlainCacheName);
}

std::string directory_file_path(const char* directory, const char* name) {
    std::string path(directory);
    if (path.empty() || path.back() != '/') path += '/';
    return path + name;
}

int send_data_file(int sock, const char* path, std::string* copy) {
    struct stat st;
    UniqueFd fd = open_plain_file(path, &st);
    if (!fd) return -1;
    return send_file_after(sock, fd.get(), st.st_size, std::string(), copy);
}

std::string menu_cache_marker() {
    return strformat("#menud cache\t%s\t%d\n", Zehostname.c_str(), GopherPort);
}

UniqueFd open_menu_cache(const char* path, struct stat* status) {
    struct stat st;
    UniqueFd fd = open_plain_file(path, &st);
    if (!fd) return UniqueFd();
    if (status != nullptr) *status = st;
    std::string marker = menu_cache_marker();
    if (!begins_with_head(fd.get(), marker) ||
        ::lseek(fd.get(), static_cast<off_t>(marker.size()), SEEK_SET) < 0)
        return UniqueFd();
    return fd;
}

int send_menu_cache(int sock, const char* path, std::string* copy) {
    struct stat st;
    UniqueFd fd = open_plain_file(path, &st);
    if (!fd) return -1;
    return send_file_after(sock, fd.get(), st.st_size, menu_cache_marker(), copy);
}

int send_fresh_menu_cache(int sock, const char* path, std::string* copy) {
    if (!Config || !Config->caching) return -1;
    // The date is the one of the file opened, which is the one sent, not one stat found before.
    struct stat st;
    UniqueFd fd = open_plain_file(path, &st);
    if (!fd) return -1;
    time_t now = std::time(nullptr);
    Debugf("Cache now: %d, cache file: %d\n", static_cast<int>(now), static_cast<int>(st.st_mtime));
    if (now >= st.st_mtime + Config->cache_time) return -1;
    return send_file_after(sock, fd.get(), st.st_size, menu_cache_marker(), copy);
}

void write_menu_caches(const GopherMenu& menu, int dirfd, int plus) {
    Debugf("Caching directory...\n");
    replace_cache(dirfd, kPlainCacheName, [&](int fd) { return GDtoNet(menu, fd, 0, nullptr); });
    if (!plus) return;
    // The Gopher+ cache always holds every attribute, whatever the request asked for.
    replace_cache(dirfd, kPlusCacheName,
                  [&](int fd) { return GDplustoNet(menu, fd, nullptr, ""); });
}
