#include "io/openers.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "io/debug.h"
#include "io/dedot.h"
#include "io/globals.h"

namespace {

// The data tree's password file as a client would name it.
constexpr const char* kDataPasswd = "/etc/passwd";

std::string cleaned(const char* path) {
    std::string out(path);
    dedot2(out.c_str(), out.data());
    out.resize(std::strlen(out.c_str()));
    return out;
}

// fixfile for an opener: false with ENAMETOOLONG when the path cannot be fixed.
bool fix_for_open(const char* path, std::string& fixed) {
    if (fixfile_checked(path, fixed)) return true;
    errno = ENAMETOOLONG;
    return false;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What ropen and rfopen refuse to open (or keep open): the data tree's password file, and
// anything but a regular file or a directory. A named pipe would hold the open (and the
// process) until some writer came; a device is no document.
bool refuse_file(const struct stat& st) {
    if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && !is_data_tree_passwd(st)) return false;
    errno = EACCES;
    return true;
}

// A text copy's name, refused before anything is looked up.
bool refuse_name(const std::string& fixed) {
    size_t slash = fixed.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (fixed.compare(start, std::strlen(kTextCopyPrefix), kTextCopyPrefix) != 0) return false;
    errno = EACCES;
    return true;
}

bool refuse_file_path(const std::string& fixed) {
    if (refuse_name(fixed)) return true;
    struct stat st;
    return ::stat(fixed.c_str(), &st) == 0 && refuse_file(st);
}

bool refuse_file_fd(int fd, struct stat* status = nullptr) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (status != nullptr) *status = st;
    return refuse_file(st);
}

// A descriptor opened with O_NONBLOCK added, kept when it is a regular file or a directory
// other than the tree's password file (else none, errno EACCES); its status goes to status.
UniqueFd kept_if_file(UniqueFd fd, int flags, struct stat* status) {
    if (!fd) return fd;
    // Of the flags F_SETFL changes, the file was opened with exactly those asked for.
    if ((flags & O_NONBLOCK) == 0) ::fcntl(fd.get(), F_SETFL, flags);
    struct stat st {};
    if (refuse_file_fd(fd.get(), &st)) {
        errno = EACCES;
        return UniqueFd();
    }
    if (status != nullptr) *status = st;
    return fd;
}

// The fopen mode with "e" (close-on-exec) added.
std::string cloexec_mode(const char* mode) {
    std::string m(mode);
    if (m.find('e') == std::string::npos) m += 'e';
    return m;
}

int change_directory(const char* path) {
    if (DEBUG) Debugf("Changing to directory %s\n", path);
    return ::chdir(path);
}

// The data directory with every link resolved, "" when it cannot be resolved. Kept for the
// Data_Dir it was made from.
const std::string& real_data_dir() {
    static std::string made_from;
    static std::string real;
    std::string now(Data_Dir, strnlen(Data_Dir, kDataDirMax));
    if (now != made_from) {
        char buf[PATH_MAX];
        real = ::realpath(now.c_str(), buf) != nullptr ? buf : "";
        made_from = now;
    }
    return real;
}

// Where the open descriptor fd leads, as the system names it; "" when that cannot be told.
std::string opened_path(int fd) {
    char buf[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Without chroot a path cleaned of ".." may still lead out of the tree through a symbolic
// link; what was opened is checked against the data directory. Under chroot the system
// keeps every lookup inside. Whatever cannot be checked counts as outside.
bool outside_data_tree(int fd) {
    if (dochroot) return false;
    const std::string& root = real_data_dir();
    std::string where = opened_path(fd);
    if (root.empty() || where.empty()) return true;
    if (root == "/" || where == root) return false;
    return where.compare(0, root.size(), root) != 0 || where[root.size()] != '/';
}

// The descriptor, or none (errno EACCES) when it leads out of the tree.
UniqueFd inside_only(UniqueFd fd) {
    if (fd && outside_data_tree(fd.get())) {
        fd.reset();
        errno = EACCES;
    }
    return fd;
}

// The data directory, opened to look paths up beneath it (-1 when it cannot be opened),
// and the Data_Dir it was opened for.
struct DataDirDescriptor {
    std::string opened_for;
    int fd = -1;
};

DataDirDescriptor& data_dir_descriptor() {
    static DataDirDescriptor d;
    return d;
}

int data_dir_fd() {
    DataDirDescriptor& d = data_dir_descriptor();
    std::string now(Data_Dir, strnlen(Data_Dir, kDataDirMax));
    if (d.fd < 0 || now != d.opened_for) {
        if (d.fd >= 0) ::close(d.fd);
        d.fd = ::open(now.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        d.opened_for = now;
    }
    return d.fd;
}

// The part of a fixed path below the data directory ("." for the directory itself); false
// when the path does not begin with the data directory.
bool below_data_dir(const std::string& fixed, std::string& rest) {
    size_t n = strnlen(Data_Dir, kDataDirMax);
    while (n > 1 && Data_Dir[n - 1] == '/') n--;
    if (n == 0 || fixed.compare(0, n, Data_Dir, n) != 0) return false;
    size_t i = n;
    if (i < fixed.size() && fixed[i] != '/' && Data_Dir[n - 1] != '/') return false;
    while (i < fixed.size() && fixed[i] == '/') i++;
    rest = i < fixed.size() ? fixed.substr(i) : ".";
    return true;
}

// Opens a fixed path below the data directory with a lookup the system keeps beneath it, so
// what opens lies inside the tree and needs no check afterwards. Returns false when that
// cannot decide (no such lookup here, a path that is not below the data directory, or one
// that leaves it on the way, even through an absolute link that leads back in): the caller
// then opens and checks the long way. Otherwise fd is the descriptor, or none with errno set.
bool open_beneath(const std::string& fixed, int flags, int mode, UniqueFd& fd) {
    std::string rest;
    if (dochroot || !below_data_dir(fixed, rest)) return false;
    int dir = data_dir_fd();
    if (dir < 0) return false;
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    // A mode goes only with a creating open (O_TMPFILE holds the O_DIRECTORY bit).
    bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    how.mode = creates ? static_cast<unsigned long long>(mode) : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long rc = ::syscall(SYS_openat2, dir, rest.c_str(), &how, sizeof how);
    if (rc >= 0) {
        fd = UniqueFd(static_cast<int>(rc));
        return true;
    }
    switch (errno) {
        case EXDEV:   // the lookup left the directory (or would have)
        case ELOOP:   // a link that such a lookup does not follow
        case ENOSYS:  // a system without this lookup
        case EAGAIN:
        case EINVAL:
        case EPERM:
            return false;
        default:
            fd.reset();
            return true;
    }
}

// Opens the fixed path, refusing (EACCES) what lies outside the tree.
UniqueFd open_inside(const std::string& fixed, int flags, int mode = 0) {
    UniqueFd fd;
    if (open_beneath(fixed, flags, mode, fd)) return fd;
    return inside_only(uopen(fixed.c_str(), flags, mode));
}

// A descriptor that only names the fixed path (for stat and chdir), inside the tree.
UniqueFd locate(const std::string& fixed, int flags = 0) {
    return open_inside(fixed, O_PATH | flags);
}

}  // namespace

void forget_opener_descriptors() {
    data_dir_descriptor().fd = -1;
}

std::string anchor_client_path(const char* path) {
    if (path[0] == '/') return std::string(path);
    return "/" + std::string(path);
}

bool fixfile_checked(const char* path, std::string& out) {
    std::string part = cleaned(path);
    std::string result;
    if (dochroot || !(part.empty() || part[0] == '/')) {
        result = std::move(part);
    } else {
        result = std::string(Data_Dir, strnlen(Data_Dir, kDataDirMax)) + part;
    }
    if (result.size() >= static_cast<size_t>(kFixfileMax)) return false;
    out = std::move(result);
    return true;
}

std::string fixfile(const char* path) {
    std::string out;
    if (!fixfile_checked(path, out)) return std::string();
    return out;
}

int chdir_data_root() {
    return change_directory(dochroot ? "/" : Data_Dir);
}

bool is_data_tree_passwd(const struct stat& st) {
    // A serving process answers one request: the password file is looked up once in it (a
    // scan asks for every file of a directory), again in another process or for another
    // data directory.
    static bool known = false;  // forgotten in every new process
    static int looked_up_chrooted;
    static std::string looked_up_below;  // the Data_Dir it was looked up for
    static bool exists = false;
    static struct stat pw;
    static const int forget_on_fork = pthread_atfork(nullptr, nullptr, [] { known = false; });
    (void)forget_on_fork;
    std::string_view data_dir(Data_Dir, strnlen(Data_Dir, kDataDirMax));
    if (!known || looked_up_chrooted != dochroot || looked_up_below != data_dir) {
        std::string fixed;
        exists = fixfile_checked(kDataPasswd, fixed) && ::stat(fixed.c_str(), &pw) == 0;
        known = true;
        looked_up_chrooted = dochroot;
        looked_up_below = data_dir;
    }
    return exists && same_file(st, pw);
}

UniqueFd ropen(const char* path, int flags, int mode) {
    return ropen(path, flags, mode, nullptr);
}

UniqueFd ropen(const char* path, int flags, int mode, struct stat* status) {
    std::string fixed;
    if (!fix_for_open(path, fixed) || refuse_file_path(fixed)) return UniqueFd();
    // Opened without blocking, in case a named pipe took the file's place since the check.
    return kept_if_file(open_inside(fixed, flags | O_NONBLOCK, mode), flags, status);
}

UniqueFd ropen_entry(const char* name, unsigned char kind, int flags, struct stat* status) {
    return ropen_entry(AT_FDCWD, name, name, kind, flags, status);
}

UniqueFd ropen_entry(int dir, const char* name, const char* path, unsigned char kind, int flags,
                     struct stat* status) {
    bool plain_name = std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
                      std::strcmp(name, "..") != 0 && name[0] != '\0';
    bool reads_only = (flags & (O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND)) == O_RDONLY;
    if (!plain_name || !reads_only || (kind != DT_REG && kind != DT_DIR))
        return ropen(path, flags, 0, status);
    if (refuse_name(name)) return UniqueFd();
    UniqueFd fd(::openat(dir, name, flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    // A symbolic link that took the entry's place is checked the long way.
    if (!fd && errno == ELOOP) return ropen(path, flags, 0, status);
    return kept_if_file(std::move(fd), flags, status);
}

FilePtr rfopen(const char* path, const char* mode) {
    std::string fixed;
    if (!fix_for_open(path, fixed) || refuse_file_path(fixed)) return FilePtr();
    FilePtr f = ufopen(fixed.c_str(), mode);
    if (f && (outside_data_tree(fileno(f.get())) || refuse_file_fd(fileno(f.get())))) {
        f.reset();
        errno = EACCES;
    }
    return f;
}

int rstat(const char* path, struct stat* status) {
    std::string fixed;
    if (!fix_for_open(path, fixed)) return -1;
    if (dochroot) return ::stat(fixed.c_str(), status);
    UniqueFd fd = locate(fixed);
    return fd ? ::fstat(fd.get(), status) : -1;
}

UniqueFd ropen_text_copy(const char* path) {
    std::string fixed;
    if (!fix_for_open(path, fixed)) return UniqueFd();
    return open_inside(fixed, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
}

DirPtr dir_of(UniqueFd fd) {
    DIR* d = fd ? ::fdopendir(fd.get()) : nullptr;
    if (d != nullptr) (void)fd.release();  // closedir closes it now
    return DirPtr(d);
}

DirPtr ropendir(const char* path) {
    std::string fixed;
    if (!fix_for_open(path, fixed)) return DirPtr();
    UniqueFd fd = open_inside(fixed, O_RDONLY | O_DIRECTORY);
    if (!fd) return DirPtr();
    return dir_of(std::move(fd));
}

int rchdir(const char* path) {
    std::string fixed;
    if (!fix_for_open(path, fixed)) return -1;
    if (dochroot) return change_directory(fixed.c_str());
    if (DEBUG) Debugf("Changing to directory %s\n", fixed.c_str());
    UniqueFd fd = locate(fixed, O_DIRECTORY);
    return fd ? ::fchdir(fd.get()) : -1;
}

UniqueFd uopen(const char* path, int flags, int mode) {
    return UniqueFd(::open(path, flags | O_CLOEXEC, mode));
}

FilePtr ufopen(const char* path, const char* mode) {
    return FilePtr(std::fopen(path, cloexec_mode(mode).c_str()));
}

int ustat(const char* path, struct stat* status) {
    return ::stat(path, status);
}

DirPtr uopendir(const char* path) {
    UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return DirPtr();
    return dir_of(std::move(fd));
}

int uchdir(const char* path) {
    return change_directory(path);
}

int isadir(const char* path) {
    struct stat st;
    if (rstat(path, &st) != 0) return -1;
    if (S_ISREG(st.st_mode)) return 0;
    if (!S_ISDIR(st.st_mode)) return -1;
    std::string fixed;
    if (!fixfile_checked(path, fixed) || ::access(fixed.c_str(), F_OK) != 0) return -1;
    return 1;
}

void dequote1(char* s) {
    char* out = s;
    for (const char* in = s; *in != '\0'; in++) {
        if (*in != '"' && *in != '\'') *out++ = *in;
    }
    *out = '\0';
}

void dequote1(std::string& s) {
    std::erase_if(s, [](char c) { return c == '"' || c == '\''; });
}
