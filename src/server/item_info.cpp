#include "server/item_info.h"

#include <cstring>
#include <memory>
#include <string>

#include "config/server_config.h"
#include "ftp/ftp_gateway.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/netio.h"
#include "io/text.h"
#include "object/error_reply.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"
#include "publish/directory_scan.h"
#include "server/item_info_ask.h"
#include "server/item_info_root.h"

namespace {

constexpr char kFtpPrefix[] = "ftp:";

bool names_root(const std::string& selector) {
    return selector.size() <= 1 || selector[0] == '/';
}

// The item's record as the menu of its directory lists it. false when the reply has ended
// (the error reply was sent) or a write failed.
bool send_item_info(const RequestCmd& request, int sock) {
    ScanNotes notes;
    std::unique_ptr<GopherMenu> menu = GDlookupFromSelstr(request, sock, &notes);
    int found = menu ? GDSearch(menu.get(), request.selector()) : -1;
    if (!item_found_or_reply(found, notes, sock)) return false;
    return GSsendHeader(sock, -1) == 0 &&
           GSplustoNet((*menu)[found], sock, nullptr, Gticket.value()) == 0;
}

}  // namespace

void item_info(const RequestCmd& cmd, int sock) {
    std::string selector = cmd.selector() != nullptr ? cmd.selector() : "";
    if (const char* ftp = after_prefix(selector.c_str(), kFtpPrefix)) {
        // The records of a remote entry come from the FTP server: the FTP right decides.
        if (client_may(GDCCanFTP, sock, kBusyNow, selector.c_str())) GopherFTPgw(sock, ftp, cmd);
        return;
    }
    if (!selector.empty() && selector.back() == '/') selector.pop_back();
    Debugf("Item info for %s\n", selector.c_str());
    // Item records list a directory's items one by one, so a host refused browsing gets none.
    if (!client_may(GDCCanBrowse, sock, kBusyRightNow, selector.c_str())) return;

    if (names_root(selector)) {
        if (send_root_info(sock) == 0) (void)writestring(sock, ".\r\n");  // the last line
        return;
    }
    RequestCmd request = cmd;
    request.set_selector(selector.c_str());
    if (login_target(selector.c_str()) != nullptr) {
        ask_item_info(request, sock);
        return;
    }
    if (send_item_info(request, sock)) (void)writestring(sock, ".\r\n");  // the last line
}
