// What a directory request asks for: the form of the menu (from the requested view) and the
// attribute names of a Gopher+ "$" request.
#pragma once

#include "object/gopher_item.h"

enum class MenuMode {
    kPlain,      // plain menu lines
    kGplus,      // Gopher+ attribute listings
    kHtml,       // an HTML page (built with Gopher+ attributes)
    kRecursive,  // plain menu lines of the whole subtree
};

constexpr int kFilterNamesMax = 32;  // attribute names kept from one request; more are dropped

// The mode the view asks for; no view, or any other, is a plain menu.
MenuMode menu_mode(const char* view);

// Splits the attribute text in place at every "+"; each text after a "+" is one name (the
// text before the first "+" is none). Returns false, leaving names empty, when there is no
// attribute text (every attribute is wanted); true when names is the list to send.
[[nodiscard]] bool split_attr_filter(char* filter, AttrFilter& names);
