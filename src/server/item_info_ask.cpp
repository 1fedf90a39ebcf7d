#include "server/item_info_ask.h"

#include <memory>
#include <string>
#include <vector>

#include "config/protection.h"
#include "config/server_config.h"
#include "io/debug.h"
#include "io/netio.h"
#include "io/openers.h"
#include "object/error_reply.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"
#include "publish/directory_scan.h"

namespace {

constexpr size_t kValidateLength = sizeof "validate " - 1;

// The listed item: under its login selector (a protected item listed for a client without a
// ticket), or under the selector after "validate ".
int find_listed(const GopherMenu* menu, const char* selector) {
    int found = GDSearch(menu, selector);
    return found >= 0 ? found : GDSearch(menu, selector + kValidateLength);
}

}  // namespace

void ask_item_info(const RequestCmd& cmd, int sock) {
    const char* selector = cmd.selector();
    ScanNotes notes;
    std::unique_ptr<GopherMenu> menu = GDfromSelstr(cmd, sock, &notes);
    int found = menu ? find_listed(menu.get(), selector) : -1;
    chdir_data_root();
    if (found < 0) {
        if (!notes.replied)
            GplusError(sock, 1, "Cannot find item information for that item", nullptr);
        return;
    }
    Protection p = GDCprotection(*Config, selector);
    std::vector<std::string> form = GDCauthAsk(*Config, p.path.c_str());
    GopherItem item = (*menu)[found];
    item.path.set(selector);
    item.ask = 1;
    // A protected item is listed with its form already.
    if (GSfindBlock(item, "ASK") == nullptr)
        for (const std::string& line : form) GSsetBlock(item, "ASK", line.c_str(), 1);
    if (!form.empty()) Debugf("Askblock is %s\n", form[0].c_str());
    GSsendHeader(sock, -1);
    GSplustoNet(item, sock, nullptr, "");
    writestring(sock, ".\r\n");
}
