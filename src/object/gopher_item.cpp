/*
 * Copies, moves, clears and merges menu items, and gives access to their optional Gopher+ part.
 * That part is created lazily: setters go through GSplus, which allocates it, while getters answer
 * for a missing part without creating one. Once allocated it is emptied, not freed, by init and by
 * copying; a move hands it to the destination. GSmerge ties these together, reading the overlay
 * through its fields and writing the base through the same setters.
 */
#include "object/gopher_item.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "io/debug.h"
#include "io/globals.h"
#include "io/netio.h"
#include "io/sockets.h"
#include "io/strformat.h"

void GplusAttrs::init() {
    admin.init();
    moddate.init();
    views.init();
    blocks.init();
}

GopherItem::GopherItem() = default;
GopherItem::~GopherItem() = default;

// Delegating to the assignment works because the member initializers have already run, so gplus
// and url start out null.
GopherItem::GopherItem(const GopherItem& other) {
    *this = other;
}

GopherItem& GopherItem::operator=(const GopherItem& other) {
    if (this == &other) return *this;
    type = other.type;
    port = other.port;
    num = other.num;
    weight = other.weight;
    ttl = other.ttl;
    plus = other.plus;
    ask = other.ask;
    title = other.title;
    path = other.path;
    host = other.host;
    if (other.url) {
        if (url)
            *url = *other.url;
        else
            url = std::make_unique<ParsedUrl>(*other.url);
    } else {
        url.reset();
    }
    if (other.gplus) {
        // Copied field by field into the existing part, so an item assigned repeatedly does not
        // allocate a new part each time.
        GplusAttrs& mine = GSplus(*this);
        mine.admin = other.gplus->admin;
        mine.moddate = other.gplus->moddate;
        mine.views = other.gplus->views;
        mine.blocks = other.gplus->blocks;
    } else if (gplus) {
        gplus->init();
    }
    return *this;
}

GopherItem::GopherItem(GopherItem&& other) noexcept {
    *this = std::move(other);
}

GopherItem& GopherItem::operator=(GopherItem&& other) noexcept {
    if (this == &other) return *this;
    type = std::exchange(other.type, 0);
    title = std::move(other.title);
    path = std::move(other.path);
    host = std::move(other.host);
    port = std::exchange(other.port, 0);
    num = std::exchange(other.num, 0);
    weight = std::exchange(other.weight, 0);
    // Cleared means -1 here, since a ttl of 0 would count as a value; init uses the same default.
    ttl = std::exchange(other.ttl, -1);
    plus = std::exchange(other.plus, 0);
    ask = std::exchange(other.ask, 0);
    gplus = std::move(other.gplus);
    url = std::move(other.url);
    return *this;
}

void GopherItem::init() {
    type = 0;
    title.init();
    path.init();
    host.init();
    port = 0;
    num = 0;
    weight = 0;
    ttl = -1;
    plus = 0;
    ask = 0;
    if (gplus) gplus->init();
    url.reset();
}

std::unique_ptr<GopherItem> GSnew() {
    return std::make_unique<GopherItem>();
}

// Replaces an existing part and discards its contents, so pointers obtained from it dangle; GSplus
// calls this only when there is none.
void GSplusnew(GopherItem& gs) {
    gs.gplus = std::make_unique<GplusAttrs>();
}

GplusAttrs& GSplus(GopherItem& gs) {
    if (!gs.gplus) GSplusnew(gs);
    return *gs.gplus;
}

void GSsetAdmin(GopherItem& gs, const char* text) {
    GSplus(gs).admin.set(text);
}
void GSsetModDate(GopherItem& gs, const char* text) {
    GSplus(gs).moddate.set(text);
}

const char* GSgetAdmin(const GopherItem& gs) {
    return gs.gplus ? gs.gplus->admin.value() : nullptr;
}

const char* GSgetModDate(const GopherItem& gs) {
    return gs.gplus ? gs.gplus->moddate.value() : nullptr;
}

int GSgetNumViews(const GopherItem& gs) {
    return gs.gplus ? gs.gplus->views.count() : 0;
}

// The pointer leads into the item's own array, so it must not be used after the views are changed
// or the item is gone.
const ViewEntry* GSgetView(const GopherItem& gs, int i) {
    if (!gs.gplus || i < 0 || i >= gs.gplus->views.count()) return nullptr;
    return &gs.gplus->views[i];
}

int GSgetNumBlocks(const GopherItem& gs) {
    // A missing part gives -1 and an empty one 0; loops counting up from 0 run zero times for
    // both.
    return gs.gplus ? gs.gplus->blocks.count() : -1;
}

const AttrBlock* GSgetBlock(const GopherItem& gs, int i) {
    if (!gs.gplus || i < 0 || i >= gs.gplus->blocks.count()) return nullptr;
    return &gs.gplus->blocks[i];
}

namespace {

// Selectors this server makes begin with the item's type; a directory's "1" stays.
void retype_selector(GopherItem& base, char type) {
    const char* sel = base.path.value();
    if (sel == nullptr || sel[0] == '\0' || sel[0] == '1') return;
    std::string retyped = sel;
    // With type 'h', "0/docs/a" becomes "h/docs/a". Menu lookups compare selectors from the second
    // character on, so the item's search key is unchanged.
    retyped[0] = type;
    base.path.set(retyped);
}

}  // namespace

void GSmerge(GopherItem& base, const GopherItem& overlay) {
    if (DEBUG) {
        GSplusPrint(base, "GSmerge: Original");
        GSplusPrint(overlay, "GSmerge: Overlay");
    }
    // The host marks an overlay as usable: without one nothing is merged, not even a title.
    if (!overlay.host.has_value()) return;
    if (overlay.type != 0) {
        base.type = overlay.type;
        // Uses the overlay's type before any view is added; apart from this first character, the
        // base keeps its own selector.
        retype_selector(base, overlay.type);
        if (overlay.ask && overlay.type == '1')
            GSaddView(base, "application/gopher+-menu", "En_US", 0);
    }
    if (overlay.title.has_value()) base.title = overlay.title;
    base.host = overlay.host;
    if (overlay.port != 0) base.port = overlay.port;
    // -1, not 0, on purpose: an entry without "Numb=" holds 0 (none) and clears the number.
    if (overlay.num != -1) base.num = overlay.num;
    if (overlay.weight != 0) base.weight = overlay.weight;
    if (const char* admin = GSgetAdmin(overlay)) GSsetAdmin(base, admin);
    // Replaces the whole block list instead of merging by name: an overlay with a part but no
    // blocks empties the base's list. Views and modification date stay the base's.
    if (overlay.gplus) GSplus(base).blocks = overlay.gplus->blocks;
    if (DEBUG) GSplusPrint(base, "GSmerge: Result");
}

int GSisText(const GopherItem& gs, const char* view) {
    if (view == nullptr) return gs.type == '0' || gs.type == '4' || gs.type == 'h';
    // Only the part before the first blank is compared, ignoring case: "text/plain En_US" becomes
    // "text/plain" and matches "Text".
    std::string viewtype(view, std::strcspn(view, " "));
    struct Prefix {
        const char* text;
        size_t len;
    };
    // 21, not 22, on purpose: the protocol's text test reads only "application/postscrip".
    static const Prefix kText[] = {{"Text", 4},
                                   {"application/postscript", 21},
                                   {"application/mac-binhex40", 24},
                                   {"application/rtf", 15}};
    for (const Prefix& p : kText)
        if (strncasecmp(viewtype.c_str(), p.text, p.len) == 0) return 1;
    return 0;
}

int GSconnect(const GopherItem& gs) {
    Debugf("GSconnect: Host=%s", gs.host.c_str());
    Debugf("Port=%d\r\n", gs.port);
    return SOCKconnect(gs.host.value(), gs.port);
}

int GSsendHeader(int sock, long long n) {
    return writestring(sock, strformat("+%lld\r\n", n).c_str());
}

void GSplusPrint(const GopherItem& gs, const char* label) {
    int saved = DEBUG;
    // Debug tracing is off while the dump runs; the saved value is restored at the end.
    DEBUG = 0;
    std::fprintf(stderr,
                 "%s: Type=%c,Title=%s,Path=%s,Host=%s,Port=%d,Num=%d,Weight=%d,Plus=%d,Ask=%d\r\n",
                 label, gs.type, gs.title.c_str(), gs.path.c_str(), gs.host.c_str(), gs.port,
                 gs.num, gs.weight, gs.plus, gs.ask);
    // The blocks are written straight to descriptor 2, so the buffered text is flushed first to
    // keep the order.
    std::fflush(stderr);
    if (gs.gplus)
        for (int i = 0; i < gs.gplus->blocks.count(); i++)
            (void)BLtoNet(gs.gplus->blocks[i], 2);  // a debug print to standard error
    std::fprintf(stderr, "===============\r\n");
    DEBUG = saved;
}
