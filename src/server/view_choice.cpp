/*
 * Settles the content type a request is answered in, trying cheap tests before costly ones.
 * choose_view first looks at the selector and at whether its file exists; only when that leaves
 * the question open is the listing menu looked up and the item's views read through view_of_item.
 * It may also change the command's selector, so the selector must be read after the call.
 */
#include "server/view_choice.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "io/openers.h"
#include "io/text.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"
#include "object/view_entry.h"
#include "publish/directory_scan.h"

namespace {

constexpr const char* kMenuView = "application/gopher-menu";

bool file_part_exists(const RequestCmd& cmd, bool want_dir) {
    const char* file = CMDgetFile(cmd);
    if (file == nullptr) return false;
    struct stat st;
    if (rstat(anchor_client_path(file).c_str(), &st) != 0) return false;
    return !want_dir || S_ISDIR(st.st_mode);
}

// Compares the type without its language. "Text/plain" matches in any case, "image/gif" only as
// written here.
bool preferred(const GopherItem& gs, const ViewEntry& vi) {
    const char* type = vi.viewtype.c_str();
    if (gs.type == '0') return strcasecmp(type, "Text/plain") == 0;
    if (gs.type == 'I') return std::strcmp(type, "image/gif") == 0;
    return false;
}

std::string cut_view(std::string view) {
    cut_to(view, kViewTextMax - 1);
    return view;
}

// The view of the requested item in the menu that lists it, or none when there is no such
// menu or item. A quiet scan: a menu above the item that cannot be built means no view, and
// the dispatch then answers what was really asked.
std::optional<std::string> view_of_listed_item(const RequestCmd& cmd) {
    std::unique_ptr<GopherMenu> menu = GDlookupFromSelstr(cmd, -1);
    if (menu == nullptr) return std::nullopt;
    int i = GDSearch(menu.get(), cmd.selector());
    if (i < 0) return std::nullopt;
    return view_of_item((*menu)[i]);
}

}  // namespace

std::string view_of_item(const GopherItem& gs) {
    if (gs.gplus == nullptr) return "";
    int n = GSgetNumViews(gs);
    if (n == 0) return "";
    // With the views text/html and Text/plain, an item of type '0' gets the second and one of type
    // '1' the first.
    if (n != 1) {
        for (int i = 0; i < n; i++) {
            const ViewEntry* vi = GSgetView(gs, i);
            if (vi != nullptr && preferred(gs, *vi)) return cut_view(VIgetViewnLang(*vi));
        }
    }
    return cut_view(VIgetViewnLang(*GSgetView(gs, 0)));
}

std::optional<std::string> choose_view(RequestCmd& cmd, const std::optional<std::string>& asked) {
    const char* sel = cmd.selector();
    if (sel == nullptr) sel = "";
    // Tested before `asked`, so it overrides even a view the command named.
    if (begins_with(sel, "waisdocid:")) return "Text/plain";
    if (asked) return asked;
    if (sel[0] == '\0') return kMenuView;
    if (sel[0] == 'h') {
        if (file_part_exists(cmd, true)) {
            std::string changed = sel;
            changed[0] = '1';
            cmd.set_selector(changed.c_str());
        }
        return "text/html";
    }
    // A Gopher+ request skips these shortcuts and gets its view from the listing menu.
    if (!cmd.is_gplus) {
        if ((sel[0] == '0' || sel[0] == 'R') && file_part_exists(cmd, false)) return "text/plain";
        if (sel[0] == '1' && file_part_exists(cmd, false)) return kMenuView;
    }
    return view_of_listed_item(cmd);
}
