#include "publish/recursive_walk.h"

#include <sys/stat.h>

#include "config/protection.h"
#include "io/globals.h"
#include "io/openers.h"
#include "publish/scan_config.h"

namespace {

// A directory or mail folder on this server: the walk lists it itself. An item of another
// server on this host (another port) is not ours to list.
bool names_own_directory(const GopherItem& gs) {
    return gs.type == '1' && gs.host.has_value() && Zehostname == gs.host.value() &&
           gs.port == GopherPort && gs.path.length() > 1;
}

// A client that no ticket authenticated is not shown what lies behind a login.
bool may_enter(const GopherItem& gs) {
    return Gticket.has_value() || !GDCprotection(scan_config(), gs.path.c_str()).is_protected;
}

}  // namespace

bool DirectoryWalk::visit(const char* path) {
    struct stat st;
    if (rstat(anchor_client_path(path).c_str(), &st) != 0) return false;
    return seen_.insert({st.st_dev, st.st_ino}).second;
}

void DirectoryWalk::push_subdirectories(const GopherMenu& menu) {
    for (int i = 0; i < menu.count(); i++) {
        const GopherItem& gs = menu[i];
        if (names_own_directory(gs) && may_enter(gs) && visit(gs.path.value() + 1))
            stack_.push(gs.path);
    }
}

bool DirectoryWalk::pop(std::string& out) {
    std::unique_ptr<CountedString> top = stack_.pop();
    if (!top) return false;
    out = top->c_str();
    return true;
}
