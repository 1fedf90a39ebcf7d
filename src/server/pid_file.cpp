#include "server/pid_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/menud_exit.h"
#include "io/openers.h"
#include "io/strformat.h"
#include "io/text.h"
#include "io/unique_fd.h"

namespace {

constexpr int kLowestCleanedPid = 5;  // the files of the system's first processes are kept

// This process's pids directory and pid file.
UniqueFd pid_dir;
UniqueFd pid_file;
// The listener's pids directory, read by its SIGCHLD handler, and the process that watches it.
volatile sig_atomic_t watched_dir = -1;
pid_t watcher = 0;
// This process serves a request and the watcher, its parent, removes its file when it ends.
bool left_to_parent = false;

bool absent(const char* dir) {
    return dir == nullptr || dir[0] == '\0';
}

bool all_digits(const char* name) {
    if (name[0] == '\0') return false;
    for (const char* p = name; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// The pids directory, open; none when no directory is named or it cannot be opened.
UniqueFd open_dir(const char* dir) {
    if (absent(dir)) return UniqueFd();
    return UniqueFd(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Calls each(name) for every entry of the directory open as fd (which is not consumed).
template <class Each>
bool for_each_entry(int fd, Each&& each) {
    DirPtr d = dir_of(UniqueFd(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!d) return false;
    while (struct dirent* e = readdir(d.get())) each(e->d_name);
    return true;
}

std::string own_name() {
    return strformat("%d", static_cast<int>(getpid()));
}

// A process whose parent watches the pids directory leaves its file to that parent, and never
// keeps the parent's descriptor of the directory: outside a chroot it would lead out of it.
void note_watching_parent() {
    if (watched_dir < 0 || watcher == getpid()) return;
    left_to_parent = true;
    ::close(watched_dir);
    watched_dir = -1;
}

// A fresh file of this process's name in the directory: whatever entry had the name before (a
// stale file, or a link planted by a user who may write the directory) is removed first, and
// the new one is made without following a link and checked to be a plain file with one name.
UniqueFd create_fresh(int dir, const char* name) {
    if (unlinkat(dir, name, 0) != 0 && errno != ENOENT) return UniqueFd();
    UniqueFd fd(::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    struct stat st;
    if (fd.valid() && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
        fd.reset();
        unlinkat(dir, name, 0);
    }
    return fd;
}

}  // namespace

int PIDopen(const char* dir) {
    PIDforget();
    note_watching_parent();
    pid_dir = open_dir(dir);
    return pid_dir.valid() ? 0 : -1;
}

int PIDcreate(uid_t owner, gid_t group) {
    if (pid_file.valid()) return 0;
    if (!pid_dir.valid()) return -1;
    std::string name = own_name();
    pid_file = create_fresh(pid_dir.get(), name.c_str());
    if (!pid_file.valid()) return -1;
    // The process removes its own file after it took on its identity; in a sticky directory
    // only the file's owner may.
    if (geteuid() == 0 && owner != 0 && fchown(pid_file.get(), owner, group) != 0) {
        pid_file.reset();
        unlinkat(pid_dir.get(), name.c_str(), 0);
        return -1;
    }
    if (left_to_parent) {
        // The file is written through its own descriptor from now on; the directory, opened
        // before chroot, is not needed any more.
        pid_dir.reset();
        return 0;
    }
    return menud_register_pidfile(pid_dir.get(), name.c_str());
}

int PIDfileDesc() {
    return pid_file.get();
}

void PIDforget() {
    menud_unregister_pidfile();
    pid_file.reset();
    pid_dir.reset();
}

int PIDwrite(const char* dir, const char* text) {
    if (absent(dir)) return 0;
    if (!pid_file.valid() && PIDcreate(0, 0) != 0) return -1;
    size_t len = std::strlen(text);
    ssize_t n = ::write(pid_file.get(), text, len);
    return n == static_cast<ssize_t>(len) ? 0 : -1;
}

int PIDwritef(const char* dir, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string note = vstrformat(fmt, ap);
    va_end(ap);
    cut_to(note, kPidNoteMax - 1);
    return PIDwrite(dir, note.c_str());
}

int PIDnumprocs(const char* dir) {
    UniqueFd fd = open_dir(dir);
    if (!fd) return -1;
    int count = 0;
    if (!for_each_entry(fd.get(), [&](const char* name) { count += all_digits(name); })) return -1;
    return count;
}

void PIDdone(const char* dir, pid_t pid) {
    UniqueFd fd = open_dir(dir);
    if (!fd) return;
    unlinkat(fd.get(), strformat("%d", static_cast<int>(pid)).c_str(), 0);
}

void PIDclean(const char* dir) {
    UniqueFd fd = open_dir(dir);
    if (!fd) return;
    for_each_entry(fd.get(), [&](const char* name) {
        long pid = std::strtol(name, nullptr, 10);
        if (pid < kLowestCleanedPid || pid > INT32_MAX) return;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return;
        unlinkat(fd.get(), strformat("%ld", pid).c_str(), 0);
    });
}

int PIDwatch(const char* dir) {
    UniqueFd fd = open_dir(dir);
    if (!fd) return -1;
    if (watched_dir >= 0) ::close(watched_dir);
    watched_dir = fd.release();
    watcher = getpid();
    return 0;
}

void PIDunwatch() {
    int fd = watched_dir;
    watched_dir = -1;
    if (fd >= 0) ::close(fd);
    watcher = 0;
}

void PIDreaped(pid_t pid) {
    if (watched_dir < 0 || pid <= 0) return;
    // The name in decimal, without the formatting functions a signal handler may not call.
    char name[16];
    char* p = name + sizeof name;
    *--p = '\0';
    unsigned long v = static_cast<unsigned long>(pid);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    unlinkat(watched_dir, p, 0);
}
