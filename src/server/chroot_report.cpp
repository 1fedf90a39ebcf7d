/*
 * Looks up, below the data directory, the programs that decoder rows and script files name by
 * absolute path, and reports those it does not find there. The decoder rows are checked first;
 * then Scan walks the tree and gathers interpreters, which are reported after the walk. Both
 * passes look up from one descriptor of the data directory, which must stay open until the walk
 * ends. Within each pass a missing program is reported once, however many rows or scripts name it.
 */
#include "server/chroot_report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "io/openers.h"
#include "io/unique_fd.h"
#include "server/listener_log.h"

namespace {

constexpr size_t kInterpreterMax = 256;  // the "#!" line looked at

// Whether the absolute path names an executable file below the root directory open as root.
bool exists_inside(int root, const std::string& path) {
    if (path.empty() || path[0] != '/') return true;  // a PATH search: nothing to tell
    // Without its leading slash the path is relative to root: "/bin/sh" is looked up as "bin/sh"
    // from the data directory.
    return faccessat(root, path.c_str() + 1, X_OK, 0) == 0;
}

// The interpreter of the "#!" line of an executable file, or "".
std::string interpreter_of(int dir, const char* name) {
    // The entry may have changed since it was examined: O_NOFOLLOW fails on a symbolic link, and
    // O_NONBLOCK keeps a FIFO from stalling the scan.
    UniqueFd fd(openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return "";
    char buf[kInterpreterMax];
    ssize_t n = read(fd.get(), buf, sizeof buf - 1);
    if (n < 2 || buf[0] != '#' || buf[1] != '!') return "";
    buf[n] = '\0';
    const char* p = buf + 2;
    while (*p == ' ' || *p == '\t') p++;
    // Arguments are cut off: "#! /usr/bin/perl -w" gives "/usr/bin/perl". A bare "#!" gives "",
    // which walk skips.
    size_t len = std::strcspn(p, " \t\r\n");
    return std::string(p, len);
}

class Scan {
  public:
    explicit Scan(int root) : root_(root) {}
    // The missing interpreters with the first script (a path from the data root) naming each.
    std::vector<std::pair<std::string, std::string>> missing;

    // Takes over dir and closes it, so the caller must not. One descriptor stays open for each
    // level of the descent.
    void walk(int dir, const std::string& rel) {
        DirPtr d = dir_of(UniqueFd(dir));
        if (!d) return;
        while (struct dirent* e = readdir(d.get())) {
            // The count is shared by all levels, so once it passes the limit each outer level
            // stops at its next entry too. "." and ".." are counted as well.
            if (++seen_ > kScriptScanMax) break;
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            struct stat st;
            // A symbolic link is examined as itself, neither directory nor regular file, so the
            // walk cannot loop through one.
            if (fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            std::string path = rel + "/" + e->d_name;
            if (S_ISDIR(st.st_mode)) {
                int sub = openat(dirfd(d.get()), e->d_name,
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (sub >= 0) walk(sub, path);
            } else if (S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0) {
                std::string interp = interpreter_of(dirfd(d.get()), e->d_name);
                if (!interp.empty() && !exists_inside(root_, interp) &&
                    noted_.insert(interp).second)
                    missing.emplace_back(interp, path);
            }
        }
    }

  private:
    int root_;
    int seen_ = 0;
    std::set<std::string> noted_;
};

void report(const std::string& text, bool to_stdout) {
    if (to_stdout) std::printf("%s\n", text.c_str());
    listener_log("%s", text.c_str());
}

}  // namespace

int report_missing_programs(const ServerConfig& config, const char* data_dir, bool to_stdout) {
    UniqueFd root(open(data_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return 0;
    int reports = 0;
    std::set<std::string> noted;
    for (int i = 0; i < config.ext_table.count(); i++) {
        const ExtEntry& row = config.ext_table[i];
        if (row.kind != EXT_DECODER) continue;
        std::string program = row.argument.c_str();
        if (exists_inside(root.get(), program) || !noted.insert(program).second) continue;
        report("Decoder " + program + " (for " + row.ext.c_str() +
                   ") does not exist inside the data directory " + data_dir,
               to_stdout);
        reports++;
    }
    Scan scan(root.get());
    // A second descriptor, because walk closes the one it is given while root is still needed for
    // the lookups.
    int top = openat(root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top >= 0) scan.walk(top, "");
    for (const auto& [interp, script] : scan.missing) {
        report("Interpreter " + interp + " of " + script +
                   " does not exist inside the data directory " + data_dir,
               to_stdout);
        reports++;
    }
    if (reports > 0)
        report("Under chroot these programs cannot run; menud-mkchroot copies them into the tree",
               to_stdout);
    std::fflush(stdout);
    return reports;
}
