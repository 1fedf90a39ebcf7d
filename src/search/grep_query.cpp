#include "search/grep_query.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "io/debug.h"
#include "io/file_stream.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/openers.h"
#include "io/process_stream.h"
#include "io/strformat.h"
#include "io/text.h"
#include "io/unique_fd.h"
#include "object/gopher_menu.h"
#include "publish/document_programs.h"

extern char** environ;

namespace {

constexpr int kMenuStartSize = 32;
constexpr size_t kArgSlack = 4096;  // kept free of the exec limit for what the kernel adds

// What exec may take of arguments here: its limit less the environment it passes on.
size_t exec_arg_budget() {
    long limit = sysconf(_SC_ARG_MAX);
    size_t budget = limit > 0 ? static_cast<size_t>(limit) : 131072;
    for (char** e = environ; e != nullptr && *e != nullptr; e++)
        budget -= std::min(budget, std::strlen(*e) + 1 + sizeof(char*));
    return budget > kArgSlack ? budget - kArgSlack : 0;
}

size_t arg_cost(const std::string& arg) {
    return arg.size() + 1 + sizeof(char*);
}

// A regular file of the directory (not a link) lies inside the tree and is searched unless
// it is the tree's password file. The listing's inode number on the directory's device
// tells which file may be that one, and only such a file needs its status read (a large
// directory would cost a stat per file). What else an entry is, the opener decides.
bool searchable(DIR* d, const struct dirent* e, dev_t dev) {
    struct stat st = {};
    if (e->d_type == DT_REG) {
        st.st_dev = dev;
        st.st_ino = e->d_ino;
        if (!is_data_tree_passwd(st)) return true;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        return S_ISREG(st.st_mode) && !is_data_tree_passwd(st);
    }
    UniqueFd f = ropen_entry(e->d_name, e->d_type, O_RDONLY, &st);
    return f && S_ISREG(st.st_mode);
}

// The names in byte order (a shell's "*" in the C locale), each after base. The first eight
// bytes of a name, read as one big-endian number, settle most comparisons at once.
std::vector<std::string> sorted_paths(const std::vector<std::string>& names,
                                      const std::string& base) {
    struct Key {
        uint64_t head;
        const std::string* name;
    };
    std::vector<Key> keys;
    keys.reserve(names.size());
    for (const std::string& n : names) {
        uint64_t head = 0;  // a shorter name is padded with zero bytes: it sorts first
        for (size_t i = 0; i < sizeof head; ++i)
            head = head << 8 | (i < n.size() ? static_cast<unsigned char>(n[i]) : 0u);
        keys.push_back({head, &n});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.head != b.head ? a.head < b.head : *a.name < *b.name;
    });
    std::vector<std::string> paths;
    paths.reserve(keys.size());
    for (const Key& k : keys) {
        std::string path;
        path.reserve(base.size() + k.name->size());
        path += base;
        path += *k.name;
        paths.push_back(std::move(path));
    }
    return paths;
}

// The files a shell's "*" gives for the directory (no dot files, sorted), as the paths the
// system knows them by. Only what the openers would serve is searched: regular files inside
// the tree (never what a link leads to outside it, never the tree's password file).
std::vector<std::string> directory_files(const char* dir) {
    std::vector<std::string> names;
    DirPtr d = ropendir(dir);
    struct stat dir_st;
    if (!d || rchdir(dir) != 0 || fstat(dirfd(d.get()), &dir_st) != 0) return names;
    while (struct dirent* e = readdir(d.get())) {
        if (e->d_name[0] == '.' || e->d_type == DT_DIR) continue;
        if (!searchable(d.get(), e, dir_st.st_dev)) continue;
        names.emplace_back(e->d_name);
    }
    std::string base = fixfile(dir);
    if (base.empty()) return {};
    if (base.back() != '/') base += '/';
    return sorted_paths(names, base);
}

// The first occurrence of datadir in text cut from it (text itself when it does not occur).
const char* after_datadir(const char* text, const std::string& datadir) {
    if (datadir.empty()) return text;
    const char* at = std::strstr(text, datadir.c_str());
    return at != nullptr ? at + datadir.size() : text;
}

// Reads grep's output lines into the menu. A line longer than the limit keeps its start.
void read_hits(FileStream& out, GopherMenu& menu, GopherItem& gs, const HostData& hd) {
    char line[kGrepLineMax + 1];
    bool continuing = false;  // the rest of an over-long line is being skipped
    for (;;) {
        int n = out.readline(line, sizeof line);
        if (n <= 0) return;
        size_t len = std::strlen(line);
        bool whole = len > 0 && line[len - 1] == '\n';
        bool skip = continuing;
        continuing = !whole;
        if (skip) continue;
        ZapCRLF(line);
        if (len > kGrepLineMax - 1) line[kGrepLineMax - 1] = '\0';
        grep_hit(gs, line, hd);
        GDaddGS(menu, gs);
    }
}

}  // namespace

void grep_safe_words(std::string& words) {
    for (char& c : words)
        if (c == '"' || c == '$' || c == ';' || c == '`') c = '.';
}

void grep_hit(GopherItem& gs, const char* line, const HostData& hd) {
    gs.init();
    gs.type = '0';
    gs.title.set(after_datadir(line, hd.datadir));
    const char* colon = std::strchr(line, ':');
    std::string file = colon != nullptr ? std::string(line, colon - line) : std::string(line);
    gs.path.set(after_datadir(file.c_str(), hd.datadir));
    gs.host.set(hd.host.c_str());
    gs.port = hd.port;
}

std::vector<std::vector<std::string>> grep_runs(std::vector<std::string> files,
                                                const std::vector<std::string>& fixed_args,
                                                size_t arg_budget) {
    size_t fixed = sizeof(char*);  // the vector's closing null
    for (const std::string& a : fixed_args) fixed += arg_cost(a);
    std::vector<std::vector<std::string>> runs;
    size_t used = 0;
    for (std::string& f : files) {
        if (runs.empty() ||
            (runs.back().size() > fixed_args.size() && used + arg_cost(f) > arg_budget)) {
            runs.push_back(fixed_args);
            used = fixed;
        }
        used += arg_cost(f);
        runs.back().push_back(std::move(f));
    }
    return runs;
}

void GrepIndexQuery(int sock, const char* dir, const char* words, const HostData& hd) {
    std::string safe = words != nullptr ? words : "";
    grep_safe_words(safe);
    std::string fixed_dir = fixfile(dir);
    // The command line as a shell would have run it: the character check still applies.
    std::string command = strformat("egrep \"%s\" \"%s\"/*", safe.c_str(), fixed_dir.c_str());
    Debugf("Grep command is %s\n", command.c_str());
    if (!GpopenAllowed(command.c_str())) {
        LOGGopher(sock, "Possible Security Violation '%s'", command.c_str());
        LOGGopher(sock, "Couldn't open grep command");
        return;
    }
    std::unique_ptr<GopherMenu> menu = GDnew(kMenuStartSize);
    GopherItem gs;
    // egrep is "grep -E" (Debian's egrep is a shell script that runs it, and a chroot has no
    // shell): grep runs directly.
    std::vector<std::string> fixed_args = {"grep", "-E", "-H", "-e", safe, "--"};
    for (const std::vector<std::string>& argv :
         grep_runs(directory_files(dir), fixed_args, exec_arg_budget())) {
        UniqueFd input = program_empty_input();
        FileStreamPtr out = FIOopenProcess("grep", argv, "r", input.get());
        if (!out) {
            LOGGopher(sock, "Couldn't open grep command");
            break;
        }
        read_hits(*out, *menu, gs, hd);
        (void)FIOclose(std::move(out));  // egrep's status says nothing its output did not
    }
    (void)GDtoNet(*menu, sock, 0, Gticket.value());  // the reply; the caller ends it
}
