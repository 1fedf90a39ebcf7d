#include "object/gopher_menu.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "io/debug.h"

GopherMenu::~GopherMenu() {
    items_.free_in_address_order();
}

std::string_view GopherMenu::key_of(const GopherItem& gs) {
    std::string_view sel = gs.path.view();
    return sel.size() < 2 ? std::string_view() : sel.substr(1);
}

std::string_view GopherMenu::key_at(const void* menu, int i) {
    return key_of(static_cast<const GopherMenu*>(menu)->items_[i]);
}

void GopherMenu::init() {
    items_.init();
    index_.clear();
    indexed_ = true;
}

void GopherMenu::reserve(int n) {
    items_.reserve(n);
    index_.reserve(n);
}

void GopherMenu::append(const GopherItem& gs) {
    items_.push(gs);
    if (indexed_) index_.add(items_.count() - 1, keys());
}

void GopherMenu::append(GopherItem&& gs) {
    items_.push(std::move(gs));
    if (indexed_) index_.add(items_.count() - 1, keys());
}

void GopherMenu::remove(int i) {
    if (indexed_) index_.drop(i, keys());
    items_.remove(i);
    if (indexed_) index_.close_gap(i);
}

int GopherMenu::find(std::string_view key) const {
    if (key.empty()) return -1;
    if (!indexed_) reindex();
    return index_.find(key, keys());
}

void GopherMenu::forget_index() {
    index_.clear();
    indexed_ = false;
}

void GopherMenu::reindex() const {
    index_.clear();
    for (int i = 0; i < items_.count(); i++) index_.add(i, keys());
    indexed_ = true;
}

std::unique_ptr<GopherMenu> GDnew(int capacity) {
    return std::make_unique<GopherMenu>(capacity);
}

void GDaddGS(GopherMenu& gd, const GopherItem& gs) {
    if (gs.type != 'X') gd.append(gs);
}

void GDaddGS(GopherMenu& gd, GopherItem&& gs) {
    if (gs.type != 'X') gd.append(std::move(gs));
}

void GDaddGSmerge(GopherMenu& gd, const GopherItem& gs) {
    int i = GDSearch(&gd, gs.path.value());
    if (i < 0)
        GDaddGS(gd, gs);
    else if (gs.type == 'X')
        GDdeleteGS(gd, i);
    else
        gd.change(i, [&](GopherItem& base) { GSmerge(base, gs); });
}

GopherMenu& GDdeleteGS(GopherMenu& gd, int index) {
    if (index >= 0 && index < gd.count()) gd.remove(index);
    return gd;
}

int GDSearch(const GopherMenu* gd, const char* selector) {
    Debugf("GDSearch: %s;\n", selector != nullptr ? selector : "");
    if (gd == nullptr || selector == nullptr || selector[0] == '\0') return -1;
    int i = gd->find(selector + 1);
    if (i >= 0)
        Debugf("Matched\n");
    else
        Debugf("GDsearch: No Match\n");
    return i;
}

void GDsetPath(GopherMenu& gd, int index, const char* path) {
    GDchange(gd, index, [&](GopherItem& gs) { gs.path.set(path); });
}

int GSqsortcmp(const GopherItem& a, const GopherItem& b) {
    if (!a.title.has_value()) return 1;
    if (!b.title.has_value()) return -1;
    // No locale is ever set, so the collating order is byte order.
    if (a.num == b.num) return std::strcmp(a.title.value(), b.title.value());
    bool same_sign = (a.num > 0 && b.num > 0) || (a.num < 0 && b.num < 0);
    if (same_sign) return a.num < b.num ? -1 : 1;
    return a.num > b.num ? -1 : 1;
}

namespace {

// An item's place in menu order, as GSqsortcmp compares: numbered ahead (positive numbers),
// unnumbered, numbered behind (negative numbers), each by number, then by title in byte
// order; untitled items last. The title's first 16 bytes are held in two words, so most
// comparisons read the keys alone.
struct MenuOrder {
    int rank = 3;  // 0 ahead, 1 unnumbered, 2 behind, 3 untitled
    int num = 0;
    uint64_t head[2] = {0, 0};   // the title's first 16 bytes, big-endian, zero-padded
    const char* rest = nullptr;  // the title from its 17th byte, when it is that long

    explicit MenuOrder(const GopherItem& gs) {
        const char* title = gs.title.value();
        if (title == nullptr) return;
        rank = gs.num > 0 ? 0 : gs.num == 0 ? 1 : 2;
        num = gs.num;
        size_t i = 0;
        for (uint64_t& word : head) {
            for (int b = 0; b < 8; b++) {
                unsigned char c = title[i] != '\0' ? static_cast<unsigned char>(title[i++]) : 0;
                word = (word << 8) | c;
            }
        }
        if (i == sizeof head) rest = title + i;
    }

    friend bool operator<(const MenuOrder& a, const MenuOrder& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.rank == 3) return false;
        if (a.num != b.num) return a.num < b.num;
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
        // Equal heads: both titles end within them, or both go on.
        return a.rest != nullptr && b.rest != nullptr && std::strcmp(a.rest, b.rest) < 0;
    }
};

}  // namespace

void GDsort(GopherMenu& gd) {
    gd.sort_by_key([](const GopherItem& gs) { return MenuOrder(gs); });
}
