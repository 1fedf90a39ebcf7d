#include "publish/listdir.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "config/server_config.h"
#include "io/byte_source.h"
#include "io/debug.h"
#include "io/dedot.h"
#include "io/globals.h"
#include "io/http_reply.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/strformat.h"
#include "io/tls_connection.h"
#include "object/error_reply.h"
#include "object/gopher_item.h"
#include "publish/directory_scan.h"
#include "publish/html_page.h"
#include "publish/mail_file.h"
#include "publish/menu_cache.h"
#include "publish/menu_request.h"
#include "publish/recursive_walk.h"

namespace {

// One directory request.
struct MenuRequest {
    int sock;
    MenuMode mode;
    const AttrFilter* filter;  // nullptr: every attribute
};

// What sending one directory came to.
struct Sent {
    bool reply_ended = false;          // the connection is closed or gone: nothing more to send
    std::unique_ptr<GopherMenu> menu;  // what was sent, when the walk needs its subdirectories
};

bool with_attributes(MenuMode mode) {
    return mode == MenuMode::kGplus || mode == MenuMode::kHtml;
}

// Copies a fresh cache to the client; false when no cache may answer the request. A
// filtered Gopher+ request is never answered from a cache, nor is a page, nor a Gopher+
// request over TLS (see gplus_caching). In a walk the
// subdirectories of a directory answered from its cache are read back from the very lines
// that were sent, so the walk goes on below it without a scan.
bool send_from_cache(const MenuRequest& req, const std::string& directory, Sent& sent) {
    std::string path;
    if (req.mode == MenuMode::kPlain || req.mode == MenuMode::kRecursive)
        path = directory_file_path(directory.c_str(), kPlainCacheName);
    else if (req.mode == MenuMode::kGplus && req.filter == nullptr && gplus_caching(*Config))
        path = directory_file_path(directory.c_str(), kPlusCacheName);
    else
        return false;

    bool walking = req.mode == MenuMode::kRecursive;
    std::string lines;
    int rc = send_fresh_menu_cache(req.sock, path.c_str(), walking ? &lines : nullptr);
    if (rc == -1) return false;
    sent.reply_ended = rc == -2;
    if (walking) {
        sent.menu = GDnew(kMenuInitialItems);
        BufferSource src(lines);
        GDfromNet(*sent.menu, src);
    }
    return true;
}

int send_built_menu(const MenuRequest& req, const GopherMenu& menu, const char* directory) {
    const char* ticket = Gticket.value();
    switch (req.mode) {
        case MenuMode::kHtml:
            return send_html_page(req.sock, menu, directory);
        case MenuMode::kGplus:
            return GDplustoNet(menu, req.sock, req.filter, ticket);
        default:
            return GDtoNet(menu, req.sock, 0, ticket);
    }
}

// Builds the menu, sends it and caches it. A menu read back from ".cache+" is not cached
// again, nor one shaped for this client by a link file's domain rules.
Sent send_fresh(const MenuRequest& req, const std::string& directory) {
    Sent sent;
    ScanNotes notes;
    sent.menu = GDfromUFS(directory.c_str(), req.sock, with_attributes(req.mode) ? 1 : 0, &notes);
    if (!sent.menu) {
        // The scan could not read the directory and has told the client.
        sent.reply_ended = true;
        return sent;
    }
    // The caches go into the directory the scan read, never one found again by its name.
    UniqueFd scanned = uopen(".", O_RDONLY | O_DIRECTORY);
    (void)chdir_data_root();  // entered at start-up: fails only if the root is gone
    sent.reply_ended = send_built_menu(req, *sent.menu, directory.c_str()) != 0;
    if (Config->caching && !notes.from_cache && !notes.domain_evaluated && scanned)
        write_menu_caches(*sent.menu, scanned.get(),
                          with_attributes(req.mode) && gplus_caching(*Config) ? 1 : 0);
    return sent;
}

Sent send_directory(const MenuRequest& req, const std::string& directory) {
    Debugf("Sending %s\n", directory.c_str());
    Sent sent;
    if (send_from_cache(req, directory, sent)) return sent;
    return send_fresh(req, directory);
}

// Every directory below the first, each once, the last found first; mail folders on the way
// are listed where they are met. Returns false when the reply ended on the way.
bool walk_subtree(const MenuRequest& req, DirectoryWalk& walk, Sent sent) {
    std::string selector;
    while (!sent.reply_ended) {
        if (sent.menu) walk.push_subdirectories(*sent.menu);
        sent.menu.reset();
        if (!walk.pop(selector)) return true;
        std::string path = anchor_client_path(selector.c_str() + 1);
        if (selector[0] == 'm') {
            if (process_mailfile(req.sock, path.c_str()) != 0) return false;
            continue;
        }
        if (chdir_data_root() != 0 || rchdir(path.c_str()) != 0) continue;
        sent = send_directory(req, path);
    }
    return false;
}

// The directory as the openers will see it, so the selectors of its menu (and of its caches)
// name the very files that are served.
std::string cleaned_directory(const char* directory) {
    std::string dir = anchor_client_path(directory != nullptr ? directory : "");
    dedot2(dir.c_str(), dir.data());
    dir.resize(std::strlen(dir.c_str()));
    return dir.empty() ? "/" : dir;
}

}  // namespace

void listdir(int sock, const char* directory, int is_gplus, const char* view, char* filter) {
    if (!client_may(GDCCanBrowse, sock, kBusyRightNow, nullptr)) return;
    if (chdir_data_root() != 0) std::perror("SOL dude");

    AttrFilter names;
    bool filtered = split_attr_filter(filter, names);
    // A web browser is always sent the page.
    MenuMode mode = http_reply_active() ? MenuMode::kHtml : menu_mode(view);
    MenuRequest req{sock, mode, filtered ? &names : nullptr};
    std::string dir = cleaned_directory(directory);

    if (rchdir(dir.c_str()) != 0) {
        Abortoutput(sock, strformat("- Cannot access directory '%s'", dir.c_str()).c_str());
        return;
    }
    // Over TLS the reply goes out in whole records, its last line with the lines before it.
    TlsGathering gathering(sock);
    if (is_gplus && GSsendHeader(sock, -1) < 0) return;  // the client is gone
    http_reply_state(kHttpOk, kHttpPageType, -1);

    Sent sent = send_directory(req, dir);
    bool ended = sent.reply_ended;
    if (req.mode == MenuMode::kRecursive) {
        DirectoryWalk walk;
        walk.visit(dir.c_str());
        ended = !walk_subtree(req, walk, std::move(sent));
    }
    if (!ended && !http_reply_active()) (void)writestring(sock, ".\r\n");  // the last line
}
