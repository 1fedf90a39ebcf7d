// The view a request is answered in, when its command did not name one.
#pragma once

#include <optional>
#include <string>

#include "io/request_cmd.h"

class GopherItem;

constexpr int kViewTextMax = 128;  // a view with its language: 127 characters

// The view of an item as listed in its menu: "" for an item without a Gopher+ part or
// without views; else, when the item has other than exactly one view, its "Text/plain" view
// (any case) for a text item or its "image/gif" view for an image, or its first view.
std::string view_of_item(const GopherItem& gs);

// The view for the request (the command's view is `asked`, or none). A "waisdocid:" selector
// is always "Text/plain". Otherwise `asked` when given, else: the menu view for the empty
// selector; "text/html" for an "h" selector (whose first character becomes "1" when it names
// a directory); for a plain request "text/plain" or the menu view when a "0"/"R" or "1"
// selector names something that exists; else the view of the item in the menu that lists it
// (none when there is no such item).
std::optional<std::string> choose_view(RequestCmd& cmd, const std::optional<std::string>& asked);
