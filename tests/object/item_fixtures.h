// Small builders shared by the object tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/byte_source.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"

inline GopherItem make_entry(char type, const char* title, const char* path,
                             const char* host = "srv", int port = 70, int plus = 0) {
    GopherItem gs;
    gs.type = type;
    gs.title.set(title);
    gs.path.set(path);
    gs.host.set(host);
    gs.port = port;
    gs.plus = plus;
    return gs;
}

// The titles of a menu's items in order; "(none)" for an item without a title.
inline std::vector<std::string> titles(const GopherMenu& gd) {
    std::vector<std::string> out;
    for (int i = 0; i < gd.count(); i++)
        out.push_back(gd[i].title.has_value() ? gd[i].title.value() : "(none)");
    return out;
}

// A block holding (a copy of) an item.
inline AttrBlock item_block(const char* name, const GopherItem& gs) {
    AttrBlock bl;
    bl.name.set(name);
    BLsetGref(bl, std::make_unique<GopherItem>(gs));
    return bl;
}

// What a reader left unread.
inline std::string unread(BufferSource& src) {
    std::string rest(src.remaining(), '\0');
    int n = static_cast<int>(rest.size());
    if (n > 0) {
        EXPECT_EQ(src.readbuf(rest.data(), n), n);
    }
    return rest;
}
