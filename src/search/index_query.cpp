#include "search/index_query.h"

#include <cstring>

#include "io/debug.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/strformat.h"
#include "object/error_reply.h"
#include "object/gopher_item.h"
#include "search/grep_query.h"
#include "search/host_data.h"
#include "search/script_query.h"

namespace {

constexpr const char* kMalformedHostdata = "0Error on server, malformed hostdata\t\t\t1\r\n";
constexpr const char* kNoWais = "This Server doesn't have WAIS compiled in it...";
constexpr const char* kNoNext = "This isn't a NeXT... is it?";

// How one search ends: the search itself and the menu around it.
struct Search {
    int sock;
    const char* words;
    int gplus;      // send the "+-1" header before a menu
    int terminate;  // send the final line after a menu
    bool in_menu;   // failures are error item lines, not error replies
};

bool readable(const std::string& path) {
    return static_cast<bool>(rfopen(path.c_str(), "r"));
}

bool begins_with_hashbang(const char* path) {
    FilePtr f = rfopen(path, "r");
    if (!f) return false;
    return std::fgetc(f.get()) == '#' && std::fgetc(f.get()) == '!';
}

void fail(const Search& s, const char* message) {
    if (s.in_menu) {
        std::string line = strformat("0%s\t\terror.host\t1\r\n", message);
        (void)writestring(s.sock, line.c_str());  // a lost client fails the writes that follow
        return;
    }
    Abortoutput(s.sock, message);
}

void begin_menu(const Search& s) {
    if (s.gplus) (void)GSsendHeader(s.sock, -1);  // a lost client fails the writes that follow
}

void end_menu(const Search& s) {
    if (s.terminate) (void)writestring(s.sock, ".\r\n");  // the reply's last line
}

// The index directory and name of path: WAIS indexes and scripts are named by their last
// component (a WAIS path without "/" is the index "index" of that directory, a script
// without one lies at the top); other kinds are the directory itself.
void split_index_path(int kind, const std::string& path, std::string& dir, std::string& name) {
    dir = path;
    name.clear();
    if (kind != kIndexWais && kind != kIndexScript) return;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        if (kind == kIndexWais) {
            name = "index";
        } else {
            dir = "/";
            name = path;
        }
        return;
    }
    dir = path.substr(0, slash);
    name = path.substr(slash + 1);
}

void run_search(const Search& s, const char* path) {
    Debugf("Index Dir is %s\n", path);
    int kind = Find_index_type(path);
    Debugf("Index type is %d\n", kind);
    if (kind == kIndexNone) {
        fail(s, "Unknown index type");
        return;
    }
    const char* words = s.words != nullptr ? s.words : "";
    if (*words == '\0') {  // nothing to search for: an empty menu
        begin_menu(s);
        end_menu(s);
        return;
    }
    std::string dir, name;
    split_index_path(kind, path, dir, name);
    HostData hd;
    if (Read_hostdata(dir.c_str(), hd, name.empty() ? nullptr : name.c_str()) != 0) {
        LOGGopher(s.sock, "Malformed hostdata file");
        begin_menu(s);
        (void)writestring(s.sock, kMalformedHostdata);  // the end line follows either way
        end_menu(s);
        return;
    }
    // The index as the log names it: below the data directory when there is no chroot.
    std::string shown = fixfile(name.empty() ? path : dir.c_str());
    switch (kind) {
        case kIndexWais:
            fail(s, kNoWais);
            break;
        case kIndexNext:
            fail(s, kNoNext);
            break;
        case kIndexScript:  // the script's menu brings its own header
            if (ShellIndexQuery(s.sock, path, words, s.gplus) != 0) {
                fail(s, "Cannot execute shell script");
                break;
            }
            end_menu(s);
            break;
        default:
            begin_menu(s);
            GrepIndexQuery(s.sock, path, words, hd);
            end_menu(s);
    }
    if (!name.empty())
        LOGGopher(s.sock, "search %s/%s for %s", shown.c_str(), name.c_str(), words);
    else
        LOGGopher(s.sock, "search %s for %s", shown.c_str(), words);
}

}  // namespace

int Find_index_type(const char* path) {
    std::string p = path != nullptr ? path : "";
    if (readable(p + "/.index/index.ixif")) return kIndexNext;
    if (readable(p + ".inv")) return kIndexWais;
    if (isadir(p.c_str()) == 1) return kIndexGrep;
    if (begins_with_hashbang(p.c_str())) return kIndexScript;
    return kIndexNone;
}

void Do_IndexTrans(int sock, const char* path, const RequestCmd& cmd, int terminate) {
    run_search({sock, cmd.search(), cmd.is_gplus, terminate, false}, path);
}

void index_search_part(int sock, const char* path, const char* words) {
    run_search({sock, words, 0, 0, true}, path);
}

void SearchRemoteWAIS(int sock, const char*, const RequestCmd&, const char*) {
    Abortoutput(sock, "No wais stuff in the server!!");
}

void Fetchdocid(int sock, const RequestCmd&) {
    Abortoutput(sock, "No wais stuff in the server!!");
}
