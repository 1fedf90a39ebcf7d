// The menu of a directory: every entry typed, views of one document grouped into one item,
// block files attached, side files applied, link files merged, the result sorted.
#include "publish/directory_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/protection.h"
#include "config/server_config.h"
#include "io/byte_source.h"
#include "io/debug.h"
#include "io/file_stream.h"
#include "io/globals.h"
#include "io/openers.h"
#include "io/sockets.h"
#include "io/strformat.h"
#include "object/error_reply.h"
#include "object/link_file.h"
#include "publish/menu_cache.h"
#include "publish/scan_config.h"

namespace {

constexpr char kSideDir[] = ".cap/";
constexpr size_t kSideDirLength = sizeof kSideDir - 1;

// The side files of a directory, listed once, when the directory's own entries are read: what
// its ".cap" held then is what the scan applies, as the entries are those listed then.
struct SideFiles {
    DirPtr dir;                                            // ".cap", open to look names up in
    std::unordered_map<std::string, unsigned char> kinds;  // each name's d_type
};

// One directory entry.
struct Entry {
    std::string name;  // loses a decoder or view ending on the way
    std::string path;  // from the data root
    std::string side;  // kSideDir and the name as read; "" when it does not fit
    struct stat st {};
};

// One scan: the menu being built and the records reused for every entry.
struct Scan {
    Scan(GopherMenu& menu, const ServerConfig& config, const std::string& dir, int gplus)
        : gd(menu), cfg(config), ext(config.ext_table), directory(dir), is_gplus(gplus) {
        if (is_gplus) admin = GSadminText(cfg.admin.c_str(), cfg.admin_email.c_str());
    }

    GopherMenu& gd;
    const ServerConfig& cfg;
    ExtIndex ext;           // the configuration's extension table, for the entries' names
    std::string directory;  // anchored at the data root
    int is_gplus;
    std::string admin;  // the Admin attribute of an item without its own (Gopher+ scans)
    GopherItem scratch;
    Entry entry;
    std::string selector;            // a view's selector, made anew for each entry
    const ExtEntry* row = nullptr;   // the block or decoder row that matched
    const ExtEntry* view = nullptr;  // the view row that matched
    std::vector<std::string> links;  // link files, in directory order
    bool side_dir = false;           // the directory has a ".cap" to look for side files in
    SideFiles sides;                 // its names; none listed (no dir) when it could not be read
};

enum class Branch { kBlock, kView, kPlain };

// A stream that owns the open file (it closes the file when it goes); none without one.
FileStreamPtr stream_of(UniqueFd fd) {
    if (!fd) return nullptr;
    FileStreamPtr s = FIOopenfd(fd.release(), 0);
    s->owns_fd = true;
    return s;
}

// A stream over a file of the current directory; none when it cannot be opened.
FileStreamPtr open_data_stream(const char* path) {
    return stream_of(ropen(path, O_RDONLY));
}

void cut_end(std::string& s, size_t n) {
    s.resize(n <= s.size() ? s.size() - n : 0);
}

void cut_end(CountedString& s, size_t n) {
    std::string text = s.c_str();
    cut_end(text, n);
    s.set(text);
}

bool hidden_name(const Scan& s, const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || is_cache_name(name) ||
           s.ext.search(name, EXT_IGNORE) != nullptr;
}

// The entry's path and side-file name; false when the path does not fit its buffer.
bool name_entry(const Scan& s, const char* name, Entry& e) {
    e.st = {};
    e.name = name;
    e.path = s.directory;
    if (e.path.empty() || e.path.back() != '/') e.path += '/';
    e.path += name;
    if (e.path.size() >= static_cast<size_t>(kScanPathMax)) return false;
    e.side.assign(kSideDir);
    e.side += name;
    if (e.side.size() >= static_cast<size_t>(kScanNameMax)) e.side.clear();
    return true;
}

// A compressed file is listed, typed and served under its name without the decoder ending.
// The length of the entry name's decoder ending (same case), 0 when it has none; cuts it off
// the entry's path and name.
size_t cut_entry_decoder_ending(Scan& s, Entry& e) {
    const ExtEntry* decoder = s.ext.cased_search(e.name.c_str(), EXT_DECODER);
    if (decoder == nullptr) return 0;
    size_t n = std::strlen(decoder->ext.c_str());
    cut_end(e.path, n);
    cut_end(e.name, n);
    return n;
}

void cut_decoder_ending(Scan& s, Entry& e) {
    if (size_t n = cut_entry_decoder_ending(s, e)) cut_end(s.scratch.path, n);
}

// The selector of a view file, made in sel: the view row's prefix, then the path without the
// row's ending.
void view_selector(const ExtEntry& v, const std::string& path, std::string& sel) {
    size_t n = std::min(std::strlen(v.ext.c_str()), path.size());
    sel.assign(v.prefix.c_str());
    sel.append(path, 0, path.size() - n);
}

Branch choose_branch(Scan& s, const Entry& e) {
    if ((s.row = s.ext.search(e.name.c_str(), EXT_BLOCK)) != nullptr) return Branch::kBlock;
    if ((s.view = s.ext.search(e.name.c_str(), EXT_VIEW)) != nullptr) return Branch::kView;
    return Branch::kPlain;
}

// The steps on the scratch item before the menu is searched for the same document.
bool prepare(Scan& s, Entry& e, Branch b) {
    if (b == Branch::kBlock) {
        cut_end(s.scratch.path, std::strlen(s.row->ext.c_str()));
    } else if (b == Branch::kView) {
        const ExtEntry& v = *s.view;
        view_selector(v, e.path, s.selector);
        if (s.selector.size() >= static_cast<size_t>(kScanPathMax)) return false;
        s.scratch.type = v.type;
        s.scratch.path.set(s.selector);
        cut_end(e.name, std::strlen(v.ext.c_str()));
    }
    return true;
}

// The key (the selector without its type character) under which scan_entry lists the
// entry's item, told from the name alone; "" when the entry gets no item of its own name.
std::string listed_key(Scan& s, const char* name) {
    Entry e;
    if (!name_entry(s, name, e)) return "";
    cut_entry_decoder_ending(s, e);
    Branch b = choose_branch(s, e);
    if (b == Branch::kBlock) cut_end(e.path, std::strlen(s.row->ext.c_str()));
    if (b != Branch::kView) return e.path;
    // The view row's prefix begins the selector in place of the type character.
    std::string sel;
    view_selector(*s.view, e.path, sel);
    return sel.empty() ? "" : sel.substr(1);
}

void apply_block(Scan& s, const Entry& e, GopherItem& item, bool found) {
    const char* block = s.row->argument.c_str();
    if (strcasecmp(block, "ASK") == 0) item.ask = 1;
    if (s.is_gplus) GSaddBlock(item, block, e.path.c_str());
    // A block that comes before its document holds the document's place.
    if (!found) item.type = 0;
}

void apply_view(Scan& s, const Entry& e, GopherItem& item, bool found) {
    const ExtEntry& v = *s.view;
    if (found) {
        if (item.type == 0) {
            item.type = s.scratch.type;
            item.path = s.scratch.path;
        }
        item.title.set(e.name);
    }
    if (strcasecmp(v.ext.c_str(), ".mindex") == 0) item.plus = 0;
    if (s.is_gplus) {
        const char* language = v.language.c_str();
        if (language[0] == '\0') language = s.cfg.language.c_str();
        GSaddView(item, v.view.c_str(), language, e.st.st_size);
    }
}

// A directory offers its menu caches as views; the status record follows the last cache
// file found, so the directory's date is that of its newest cache.
void add_cache_views(Scan& s, Entry& e, GopherItem& item) {
    const char* language = s.cfg.language.c_str();
    std::string cache = e.name + "/.cache";
    struct stat st;
    for (const char* view : {"application/gopher-menu", "application/gopher+-menu"}) {
        long long size = 0;
        if (ustat(cache.c_str(), &st) == 0) {
            e.st = st;
            size = st.st_size;
        }
        GSaddView(item, view, language, size);
        cache += '+';
    }
    GSaddView(item, "text/html", language, 0);
}

void apply_plain(Scan& s, Entry& e, GopherItem& item, bool found) {
    if (found) {
        item.type = s.scratch.type;
        item.path = s.scratch.path;
    }
    if (!s.is_gplus || !item.plus) return;
    if (item.type == '1' && gplus_caching(s.cfg))
        add_cache_views(s, e, item);
    else
        AddDefaultView(item, e.st.st_size, nullptr);
}

// The entry's side file, open; none when it has none. Only a name the ".cap" listing holds is
// opened.
UniqueFd open_listed_side_file(const Scan& s, const Entry& e) {
    const char* name = e.side.c_str() + kSideDirLength;
    auto found = s.sides.kinds.find(name);
    if (found == s.sides.kinds.end()) return UniqueFd();
    // Opened without waiting, which spares changing the flags back: a regular file reads the
    // same either way.
    return ropen_entry(dirfd(s.sides.dir.get()), name, e.side.c_str(), found->second,
                       O_RDONLY | O_NONBLOCK, nullptr);
}

// The bytes of the open side file, read whole (side files are a few lines). A read error
// keeps the lines read before it, as a line reader on the file would.
std::string side_file_text(int fd) {
    std::string text;
    char buf[kFIObufSize];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            return text;
        } else if (errno != EINTR) {
            size_t end = text.rfind('\n');
            text.resize(end == std::string::npos ? 0 : end + 1);
            return text;
        }
    }
}

// 0 when the side file hides the item.
int apply_side_file(const Scan& s, const Entry& e, GopherItem& item) {
    if (e.side.empty() || !s.side_dir) return 1;
    if (!s.sides.dir) {
        // ".cap" could not be listed: each entry's side file is asked for by its path.
        FileStreamPtr side = open_data_stream(e.side.c_str());
        if (!side) return 1;
        Debugf("cap file name: %s\n", e.side.c_str());
        return Process_Side(*side, item);
    }
    UniqueFd fd = open_listed_side_file(s, e);
    if (!fd) return 1;
    Debugf("cap file name: %s\n", e.side.c_str());
    BufferSource side(side_file_text(fd.get()));
    return Process_Side(side, item);
}

void add_gplus_attributes(const Scan& s, const Entry& e, GopherItem& item) {
    GSplus(item);
    const char* admin = GSgetAdmin(item);
    if (admin == nullptr || admin[0] == '\0') GSsetAdmin(item, s.admin.c_str());
    if (GSgetModDate(item) == nullptr) GSsetModDate(item, GSmodDateText(e.st.st_mtime).c_str());
}

// Finishes the entry on item (the scratch item, or the menu's item for the same document):
// returns true when the item is to be shown.
bool finish(Scan& s, Entry& e, Branch b, GopherItem& item, bool found, bool& add) {
    if (b == Branch::kBlock)
        apply_block(s, e, item, found);
    else if (b == Branch::kView)
        apply_view(s, e, item, found);
    else
        apply_plain(s, e, item, found);
    if (apply_side_file(s, e, item) == 0) add = false;
    if (item.type == '3' || item.type == '-') return false;
    if (s.is_gplus) add_gplus_attributes(s, e, item);
    return true;
}

void scan_entry(Scan& s, const char* name, unsigned char kind) {
    if (hidden_name(s, name)) return;
    if (name[0] == '.') {
        if (isadir(name) == 0) s.links.emplace_back(name);
        return;
    }
    Entry& e = s.entry;
    if (!name_entry(s, name, e)) return;
    GopherItem& gs = s.scratch;
    gs.init();
    gs.host.set(Zehostname);
    gs.port = GopherPort;
    gs.plus = 1;
    Getfiletypes(e.path.c_str(), name, gs, e.st, kind);
    if (gs.type == '3') return;
    cut_decoder_ending(s, e);
    if (!gs.title.has_value()) gs.title.set(e.name);

    Branch b = choose_branch(s, e);
    if (!prepare(s, e, b)) return;
    int found = GDSearch(&s.gd, gs.path.value());
    bool add = found < 0;
    if (found >= 0) {
        GDchange(s.gd, found, [&](GopherItem& item) { finish(s, e, b, item, true, add); });
        return;
    }
    if (finish(s, e, b, gs, false, add) && add) GDaddGS(s.gd, std::move(gs));
}

void merge_link_files(Scan& s, ScanNotes* notes) {
    for (const std::string& link : s.links) {
        FileStreamPtr file = open_data_stream(link.c_str());
        if (!file) continue;
        int evaluated = GDfromLink(s.gd, *file, Zehostname.c_str(), GopherPort, s.directory.c_str(),
                                   CurrentPeerLookup());
        if (notes != nullptr && evaluated) notes->domain_evaluated = 1;
    }
}

bool is_login_item(const GopherItem& gs) {
    const char* target = login_target(gs.path.c_str());
    return target != nullptr && *target != '\0';
}

// Items of this server behind a login: for a client that carries no ticket, the selector of
// a protected item becomes its login ("validate " and the selector), and every login item
// carries the ASK form of the method that guards it. A client with a ticket is shown the
// items themselves. (Plain and Gopher+ menus agree, as their caches are written together.)
void offer_logins(Scan& s) {
    for (int i = 0; i < s.gd.count(); i++) {
        const GopherItem& gs = s.gd[i];
        if (!gs.host.has_value() || Zehostname != gs.host.value() || gs.port != GopherPort)
            continue;
        Protection p = GDCprotection(s.cfg, gs.path.c_str());
        if (p.method == nullptr) continue;
        bool login = is_login_item(gs);
        if (!login && Gticket.has_value()) continue;
        std::vector<std::string> form = GDCauthAsk(s.cfg, p.path.c_str());
        GDchange(s.gd, i, [&](GopherItem& item) {
            if (!login) item.path.set(kValidatePrefix + std::string(item.path.c_str()));
            item.ask = 1;
            for (const std::string& line : form) GSsetBlock(item, "ASK", line.c_str(), 1);
        });
    }
}

// The menu of a fresh ".cache+" of the current directory, or none.
std::unique_ptr<GopherMenu> menu_from_cache(const ServerConfig& cfg) {
    if (!gplus_caching(cfg) || Cachetimedout(".cache+", cfg.cache_time, 0) != 0) return nullptr;
    FileStreamPtr cache = stream_of(open_menu_cache(".cache+"));
    if (!cache) return nullptr;
    std::unique_ptr<GopherMenu> gd = GDnew(kMenuInitialItems);
    // A cache that cannot be read is no cache: the directory is scanned instead.
    if (GDplusfromNet(*gd, *cache) < 0) return nullptr;
    return gd;
}

// The error reply of a scan, unless the scan is a quiet one.
void tell_client(int sock, const std::string& message, ScanNotes* notes) {
    if (sock < 0) return;
    Abortoutput(sock, message.c_str());
    if (notes != nullptr) notes->replied = 1;
}

}  // namespace

namespace {

struct Listed {
    std::string name;
    unsigned char kind;
};

// Without a ".cap" directory no entry has a side file: it is looked for once, not for every
// entry. A ".cap" that can be read is listed once; one that can only be searched is asked for
// each entry's side file.
void list_side_files(Scan& s) {
    std::string cap(kSideDir, kSideDirLength - 1);
    s.sides.dir = ropendir(cap.c_str());
    if (!s.sides.dir) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        struct stat st;
        s.side_dir = rstat(cap.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return;
    }
    s.side_dir = true;
    while (const struct dirent* ent = ::readdir(s.sides.dir.get()))
        s.sides.kinds.emplace(ent->d_name, ent->d_type);
}

// Whether the entry name can list an item under key: a key ends with its entry's name, less
// the endings cut from it, so the part after the key's last "/" begins the name. The lookup
// of one item tells the other entries apart by this alone, without a search of the endings.
bool may_list_key(const char* name, const char* key) {
    const char* slash = std::strrchr(key, '/');
    const char* last = slash != nullptr ? slash + 1 : key;
    return std::strncmp(name, last, std::strlen(last)) == 0;
}

// A directory in which no link file or side file can list an item under another entry's
// name: every item's key then follows from its entries' names.
bool keys_follow_names(const Scan& s, const std::vector<Listed>& entries) {
    if (s.side_dir) return false;
    for (const Listed& l : entries) {
        if (l.name[0] == '.' && !hidden_name(s, l.name.c_str())) return false;
    }
    return true;
}

// The menu of the directory dir (anchored at the data root), which is the working directory
// (see GDfromUFS); with only_key, a menu to look up the item of that key in, which may leave
// out the entries of other keys.
std::unique_ptr<GopherMenu> build_menu(const std::string& dir, int sock, int is_gplus,
                                       ScanNotes* notes, const char* only_key) {
    const ServerConfig& cfg = scan_config();
    if (std::unique_ptr<GopherMenu> cached = menu_from_cache(cfg)) {
        if (notes != nullptr) notes->from_cache = 1;
        return cached;
    }
    DirPtr d = uopendir(".");
    if (!d) {
        tell_client(sock, strformat("Cannot access directory '%s'", dir.c_str()), notes);
        return nullptr;
    }
    std::unique_ptr<GopherMenu> gd = GDnew(kMenuInitialItems);
    Scan s(*gd, cfg, dir, is_gplus);
    std::vector<Listed> entries;
    while (const struct dirent* ent = ::readdir(d.get()))
        entries.push_back({ent->d_name, ent->d_type});
    list_side_files(s);
    bool lookup = only_key != nullptr && keys_follow_names(s, entries);
    // Every entry gives at most one item (link files aside).
    if (!lookup) gd->reserve(static_cast<int>(entries.size()));
    for (const Listed& l : entries) {
        if (lookup &&
            (!may_list_key(l.name.c_str(), only_key) || listed_key(s, l.name.c_str()) != only_key))
            continue;
        scan_entry(s, l.name.c_str(), l.kind);
    }
    merge_link_files(s, notes);
    offer_logins(s);
    d.reset();
    GDsort(*gd);
    return gd;
}

// The menu of the directory that holds the request's item (see GDfromSelstr).
std::unique_ptr<GopherMenu> menu_above(const RequestCmd& request, int sock, ScanNotes* notes,
                                       bool lookup) {
    const char* file = CMDgetFile(request);
    std::string dir = anchor_client_path(file != nullptr ? file : "");
    dir.resize(dir.rfind('/') + 1);
    if (rchdir(dir.c_str()) < 0) {
        // A plain file where the directory should be is no error worth telling.
        std::string named = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
        if (isadir(named.c_str()) != 0)
            tell_client(sock, strformat("- Cannot access directory '%s'", dir.c_str()), notes);
        return nullptr;
    }
    const char* sel = request.selector();
    const char* key = lookup && sel != nullptr && sel[0] != '\0' ? sel + 1 : nullptr;
    // The directory is entered already: the scan need not enter it again.
    Debugf("GDfromUFS:%s\r\n", dir.c_str());
    return build_menu(dir, sock, 1, notes, key);
}

}  // namespace

std::unique_ptr<GopherMenu> GDfromUFS(const char* directory, int sock, int is_gplus,
                                      ScanNotes* notes) {
    std::string dir = anchor_client_path(directory != nullptr ? directory : "");
    Debugf("GDfromUFS:%s\r\n", dir.c_str());
    if (rchdir(dir.c_str()) < 0) return nullptr;
    return build_menu(dir, sock, is_gplus, notes, nullptr);
}

std::unique_ptr<GopherMenu> GDfromSelstr(const RequestCmd& request, int sock, ScanNotes* notes) {
    return menu_above(request, sock, notes, false);
}

std::unique_ptr<GopherMenu> GDlookupFromSelstr(const RequestCmd& request, int sock,
                                               ScanNotes* notes) {
    return menu_above(request, sock, notes, true);
}
