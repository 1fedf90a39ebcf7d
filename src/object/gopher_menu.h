// GopherMenu: the ordered items of a directory, a search or an FTP listing, with an index of
// their selectors (each without its first character, the item type) so that looking an item
// up, and laying a link-file entry over it, take constant time. Items change only through
// the menu's functions, which keep the index right.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "io/key_index.h"
#include "io/ptr_array.h"
#include "object/gopher_item.h"

class ByteSource;

constexpr int kMenuInitialItems = 32;  // every menu of the server starts with room for 32

class GopherMenu {
  public:
    explicit GopherMenu(int capacity = kMenuInitialItems) : items_(capacity) {}
    // A sorted menu's items are freed in the order they were made (see PtrArray).
    ~GopherMenu();
    GopherMenu(const GopherMenu&) = default;
    GopherMenu& operator=(const GopherMenu&) = default;
    GopherMenu(GopherMenu&&) noexcept = default;
    GopherMenu& operator=(GopherMenu&&) noexcept = default;

    // The entries in menu order (read them with count() and operator[]).
    const PtrArray<GopherItem>& items() const { return items_; }
    int count() const { return items_.count(); }
    const GopherItem& operator[](int i) const { return items_[i]; }

    // Empties the menu; item memory is kept for reuse.
    void init();
    // Makes room for n items, so that a menu filled with up to n grows neither its items nor
    // its index on the way.
    void reserve(int n);

    // The menu's functions reach the items and the index only through these steps.
    void append(const GopherItem& gs);
    void append(GopherItem&& gs);  // takes the item over; gs is left empty
    void remove(int index);
    int find(std::string_view key) const;
    // Runs change(item) on item i, then files the item under its (possibly new) selector.
    template <class Change>
    void change(int i, Change&& change) {
        if (indexed_) index_.drop(i, keys());
        change(items_[i]);
        if (indexed_) index_.add(i, keys());
    }
    // The index is built again when it is next needed (a sorted menu is mostly just sent).
    template <class Compare>
    void sort(Compare cmp) {
        items_.sort(cmp);
        forget_index();
    }
    // Sorts the items by key_of(item), ascending; equal keys keep their order.
    template <class KeyOf>
    void sort_by_key(KeyOf key_of) {
        items_.sort_by_key(key_of);
        forget_index();
    }

  private:
    // The selector without its first character; "" (never indexed) when it has fewer than two.
    static std::string_view key_of(const GopherItem& gs);
    static std::string_view key_at(const void* menu, int i);
    KeyIndex::Keys keys() const { return {this, &GopherMenu::key_at}; }
    void forget_index();
    void reindex() const;

    PtrArray<GopherItem> items_;
    // The positions of the items under their keys; while indexed_ is false it is empty and
    // the first lookup builds it.
    mutable KeyIndex index_;
    mutable bool indexed_ = true;
};

std::unique_ptr<GopherMenu> GDnew(int capacity);

// Appends a copy of gs unless its type is 'X'.
void GDaddGS(GopherMenu& gd, const GopherItem& gs);
// The same, moving gs into the menu (a scratch item then needs no deep copy); gs is left
// empty when it was added.
void GDaddGS(GopherMenu& gd, GopherItem&& gs);
// Lays gs over the item with the same selector (from the second character on), removes that
// item when gs has type 'X', or adds gs when there is none.
void GDaddGSmerge(GopherMenu& gd, const GopherItem& gs);
// Removes item index; the items after it move up one place. Out of range: nothing changes.
GopherMenu& GDdeleteGS(GopherMenu& gd, int index);
// Index of the first item whose selector equals selector from the second character on, or -1.
int GDSearch(const GopherMenu* gd, const char* selector);

// Changes an item of the menu (its selector included) and keeps the index right.
template <class Change>
void GDchange(GopherMenu& gd, int index, Change&& change) {
    if (index >= 0 && index < gd.count()) gd.change(index, std::forward<Change>(change));
}
void GDsetPath(GopherMenu& gd, int index, const char* path);

// Menu order: positive numbers ascending, unnumbered items by title, negative numbers
// ascending; items without a title last.
int GSqsortcmp(const GopherItem& a, const GopherItem& b);
void GDsort(GopherMenu& gd);

// Writes every item with GStoNet; form 2 is framed by "<DL COMPACT>" and "</DL>". The end
// line of a plain menu is the caller's. 0, or -1 when a write failed.
[[nodiscard]] int GDtoNet(const GopherMenu& gd, int sock, int form, const char* ticket);
// Writes every item's attribute listing. 0, or -1 when a write failed.
[[nodiscard]] int GDplustoNet(const GopherMenu& gd, int sock, const AttrFilter* filter,
                              const char* ticket);
// Appends the items of plain menu lines up to the end line or the end of input.
void GDfromNet(GopherMenu& gd, ByteSource& src);
void GDfromNet(GopherMenu& gd, int sock);
// Appends the items of a Gopher+ attribute listing; returns how many were appended (-1 on a
// read error before the first item).
[[nodiscard]] int GDplusfromNet(GopherMenu& gd, ByteSource& src);
[[nodiscard]] int GDplusfromNet(GopherMenu& gd, int sock);
