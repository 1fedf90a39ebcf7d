#include "server/listed_item.h"

#include "object/gopher_menu.h"
#include "publish/directory_scan.h"
#include "server/view_choice.h"

std::optional<std::string> view_of_listed_item(const RequestCmd& cmd, int /*sock*/) {
    // A quiet scan: a menu above the item that cannot be built means no view, and the
    // dispatch then answers what was really asked.
    std::unique_ptr<GopherMenu> menu = GDlookupFromSelstr(cmd, -1);
    if (menu == nullptr) return std::nullopt;
    int i = GDSearch(menu.get(), cmd.selector());
    if (i < 0) return std::nullopt;
    return view_of_item((*menu)[i]);
}
