#include "publish/menu_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "config/server_config.h"
#include "io/debug.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/send_file.h"
#include "io/unique_fd.h"
#include "publish/listdir.h"

namespace {

// Temporary caches are named after the cache they replace, so they too begin with ".cache"
// and never show in a menu.
constexpr const char* kTempSuffix = ".tmpXXXXXX";

// Writes a new cache through a temporary file beside it and renames it into place. write(fd)
// returns 0 on success. Nothing changes when any step fails.
template <class Write>
void replace_cache(const std::string& path, Write&& write) {
    std::string fixed_tmp;
    std::string fixed_final;
    if (!fixfile_checked((path + kTempSuffix).c_str(), fixed_tmp) ||
        !fixfile_checked(path.c_str(), fixed_final))
        return;
    std::vector<char> name(fixed_tmp.begin(), fixed_tmp.end());
    name.push_back('\0');
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return;
    bool ok = ::fchmod(fd.get(), kCacheFileMode) == 0 && write(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    if (!ok || ::rename(name.data(), fixed_final.c_str()) != 0) ::unlink(name.data());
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

std::string directory_file_path(const char* directory, const char* name) {
    std::string path(directory);
    if (path.empty() || path.back() != '/') path += '/';
    return path + name;
}

int cache_is_fresh(const char* path) {
    if (!Config || !Config->caching) return 0;
    return Cachetimedout(path, Config->cache_time, 0) ? 0 : 1;
}

int send_data_file(int sock, const char* path, std::string* copy) {
    UniqueFd fd = ropen(path, O_RDONLY);
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (copy == nullptr) return send_file_range(sock, fd.get(), 0, -1) == 0 ? 0 : -2;
    // The walk reads the menu back from the same bytes it sent.
    size_t first = copy->size();
    char block[kCacheCopyBlock];
    for (;;) {
        ssize_t n = ::read(fd.get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            copy->resize(first);
            return -1;
        }
        if (n == 0) break;
        copy->append(block, static_cast<size_t>(n));
    }
    int len = static_cast<int>(copy->size() - first);
    return writen(sock, copy->data() + first, len) == len ? 0 : -2;
}

void write_menu_caches(const GopherMenu& menu, const char* directory, int plus) {
    std::string path = directory_file_path(directory, kPlainCacheName);
    Debugf("Caching directory... into %s\n", path.c_str());
    replace_cache(path, [&](int fd) { return GDtoNet(menu, fd, 0, nullptr); });
    if (!plus) return;
    // The Gopher+ cache always holds every attribute, whatever the request asked for.
    replace_cache(path + "+", [&](int fd) { return GDplustoNet(menu, fd, nullptr, ""); });
}
