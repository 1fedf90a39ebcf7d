// The attribute blocks and views of an item.
#include <cstdio>
#include <string>
#include <utility>

#include "io/debug.h"
#include "io/globals.h"
#include "object/gopher_item.h"
#include "object/wire_text.h"

// An item without attributes gives index -1, so its absent block list is never touched. The block
// returned still belongs to the item.
const AttrBlock* GSfindBlock(const GopherItem& gs, const char* name) {
    int i = gs.gplus ? BLAsearch(&gs.gplus->blocks, name) : -1;
    Debugf("GSfind num is %d\n", i);
    return i >= 0 ? &gs.gplus->blocks[i] : nullptr;
}

// With append nonzero the line joins a block already of that name; with 0 a new block is made even
// if the name is present.
void GSsetBlock(GopherItem& gs, const char* name, const char* line, int append) {
    PtrArray<AttrBlock>& blocks = GSplus(gs).blocks;
    int i = append ? BLAsearch(&blocks, name) : -1;
    if (i < 0) {
        AttrBlock bl;
        bl.name.set(name);
        blocks.push(std::move(bl));
        // The new block was moved into the list, so the line must be added to the element at the
        // end, not to bl.
        i = blocks.count() - 1;
    }
    BLaddText(blocks[i], line);
    if (DEBUG) {
        std::string text;
        BLappendText(blocks[i], text);
        Debugf("GSsetBlock:%s;", name != nullptr ? name : "");
        Debugf("%s\r\n", line != nullptr ? line : "");
        Debugf("%s", text.c_str());
    }
}

void GSsetAbstract(GopherItem& gs, const char* line) {
    GSsetBlock(gs, "ABSTRACT", line, 1);
}

// No search is made first, so a second call with the same name adds a second block.
void GSaddBlock(GopherItem& gs, const char* name, const char* path) {
    AttrBlock bl;
    bl.name.set(name);
    BLsetFile(bl, path);
    GSplus(gs).blocks.push(std::move(bl));
}

namespace {

// Whole kilobytes to the nearest above 960 bytes, tenths of a kilobyte below.
std::string view_size_text(long long size) {
    // Adding half a kilobyte before the integer division rounds to nearest: 1535 gives "1k", 1536
    // gives "2k".
    if (size > 960) return std::to_string((size + 512) / 1024) + "k";
    return "." + std::to_string(((size + 64) * 10) / 1024) + "k";
}

}  // namespace

// Only the rounded text of the size is kept in the view, not the byte count.
void GSaddView(GopherItem& gs, const char* viewtype, const char* language, long long size) {
    ViewEntry vi;
    vi.viewtype.set(viewtype);
    vi.language.set(language);
    vi.size.set(view_size_text(size));
    GSplus(gs).views.push(std::move(vi));
}
