// The link-file reader over arbitrary bytes. The first line names the client and the listed
// directory ("client TAB dir"); the rest is the link file, merged into a menu that already
// holds some items of that directory. Reading must end, no item of type 'X' may stay, and
// the menu's selector index must find every item.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "io/byte_source.h"
#include "object/gopher_menu.h"
#include "object/link_file.h"

namespace {

GopherItem own_item(char type, const std::string& dir, const char* name) {
    GopherItem gs;
    gs.type = type;
    gs.title.set(name);
    gs.path.set(std::string(1, type) + dir + (dir.ends_with("/") ? "" : "/") + name);
    gs.host.set("me.example");
    gs.port = 70;
    return gs;
}

void check_menu(const GopherMenu& gd) {
    for (int i = 0; i < gd.count(); i++) {
        const GopherItem& gs = gd[i];
        check(gs.type != 'X');
        const char* sel = gs.path.value();
        if (sel == nullptr || sel[0] == '\0' || sel[1] == '\0') continue;
        int found = GDSearch(&gd, sel);
        check(found >= 0 && found <= i);
        check(std::string_view(gd[found].path.c_str()).substr(1) == std::string_view(sel + 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t nl = in.find('\n');
    std::string_view head = nl == std::string_view::npos ? std::string_view() : in.substr(0, nl);
    std::string_view body = nl == std::string_view::npos ? in : in.substr(nl + 1);
    size_t tab = head.find('\t');
    std::string client(head.substr(0, tab));
    std::string dir = tab == std::string_view::npos ? "/" : std::string(head.substr(tab + 1));

    GopherMenu gd;
    for (const char* name : {"docs", "secret", "a.txt"})
        GDaddGS(gd, own_item(name[0] == 'a' ? '0' : '1', dir, name));
    BufferSource src(body);
    int evaluated = GDfromLink(gd, src, "me.example", 70, dir.c_str(), client.c_str());
    check(evaluated == 0 || evaluated == 1);
    check(src.remaining() == 0);
    check_menu(gd);

    // Entry by entry: every call consumes input or ends the file.
    BufferSource again(body);
    GopherItem gs;
    for (size_t calls = 0;; calls++) {
        check(calls <= body.size() + 1);
        LinkEntryNotes notes;
        int rc = GSfromLink(gs, again, "me.example", 70, dir.c_str(), client.c_str(), &notes);
        check(rc >= -2 && rc <= 1);
        check((rc == 0 || rc == -2) == (notes.ended == 1 && !notes.hidden));
        if (notes.ended) break;
        if (rc != -1 || notes.hidden) gs.init();
    }
    return 0;
}
