#include "server/item_info_ask.h"

#include <memory>
#include <string>
#include <vector>

#include "config/protection.h"
#include "config/server_config.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/netio.h"
#include "io/openers.h"
#include "object/error_reply.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"
#include "publish/directory_scan.h"

namespace {

// The listed item: under its login selector (a protected item listed for a client without a
// ticket), or under the selector after "validate ".
int find_listed(const GopherMenu* menu, const char* selector) {
    int found = GDSearch(menu, selector);
    const char* target = login_target(selector);
    return found >= 0 || target == nullptr ? found : GDSearch(menu, target);
}

// The record comes from the listing of the item's directory: a directory behind a login is
// not listed for a client without a ticket, and neither are the records of its items.
bool directory_is_closed(const char* selector) {
    if (Gticket.has_value()) return false;
    Protection item = GDCprotection(*Config, selector);
    if (item.path.empty() || item.path == "/") return false;
    std::string dir = "1" + item.path.substr(0, item.path.rfind('/'));
    return GDCprotection(*Config, dir.c_str()).is_protected;
}

}  // namespace

bool item_found_or_reply(int found, const ScanNotes& notes, int sock) {
    (void)chdir_data_root();  // entered at start-up: fails only if the root is gone
    if (found >= 0) return true;
    // The scan may have answered already; its error reply closed the connection.
    if (!notes.replied) GplusError(sock, 1, "Cannot find item information for that item", nullptr);
    return false;
}

void ask_item_info(const RequestCmd& cmd, int sock) {
    const char* selector = cmd.selector();
    if (directory_is_closed(selector)) {
        GplusError(sock, 2, "Sorry, no access to this item", nullptr);
        return;
    }
    ScanNotes notes;
    std::unique_ptr<GopherMenu> menu = GDfromSelstr(cmd, sock, &notes);
    int found = menu ? find_listed(menu.get(), selector) : -1;
    if (!item_found_or_reply(found, notes, sock)) return;
    Protection p = GDCprotection(*Config, selector);
    std::vector<std::string> form = GDCauthAsk(*Config, p.path.c_str());
    GopherItem item = (*menu)[found];
    item.path.set(selector);
    item.ask = 1;
    // A protected item is listed with its form already.
    if (GSfindBlock(item, "ASK") == nullptr)
        for (const std::string& line : form) GSsetBlock(item, "ASK", line.c_str(), 1);
    if (!form.empty()) Debugf("Askblock is %s\n", form[0].c_str());
    if (GSsendHeader(sock, -1) < 0 || GSplustoNet(item, sock, nullptr, "") < 0) return;
    (void)writestring(sock, ".\r\n");  // the reply's last line; nothing follows it
}
