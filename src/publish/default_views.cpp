// The views an item offers when nothing but its type is known.
#include "config/server_config.h"
#include "publish/directory_scan.h"
#include "publish/scan_config.h"

namespace {

struct DefaultView {
    char type;
    const char* view;
    bool sized;  // the view carries the item's size (else size 0)
};

// A type may have several rows, and each match adds a view in table order: '1' gets three, '0'
// one, and a type without a row none. Types are compared with their case.
constexpr DefaultView kDefaultViews[] = {
    {'0', "Text/plain", true},
    {'1', "application/gopher-menu", true},
    {'1', "application/gopher+-menu", true},
    {'1', "text/html", true},
    {'2', "application/qi", false},
    {'4', "application/mac-binhex40", true},
    {'5', "application/octet-stream", true},
    {'7', "application/gopher-menu", true},
    {'7', "application/gopher+-menu", true},
    {'8', "application/telnet", false},
    {'9', "application/octet-stream", true},
    {'I', "image", true},
    {'M', "multipart/mixed", true},
    {'P', "application/pdf", true},
    {'T', "application/tn3270", false},
    {'g', "image/gif", true},
    {'h', "text/html", true},
    {'s', "audio/basic", true},
};

}  // namespace

void AddDefaultView(GopherItem& gs, long long size, const char* language) {
    // Only null selects the configured language; an empty string is passed on as it is.
    if (language == nullptr) language = scan_config().language.c_str();
    // The loop goes on after a match. With size 500, type '9' passes 500 and type '8' passes 0.
    for (const DefaultView& row : kDefaultViews)
        if (row.type == gs.type) GSaddView(gs, row.view, language, row.sized ? size : 0);
}
