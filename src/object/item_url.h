// The URL of an item (built from its fields, or set from a link file or a listing), items
// made from URLs, and the HTML form of an item in a menu page.
#pragma once

#include <optional>
#include <string>

#include "object/gopher_item.h"
#include "object/parsed_url.h"

constexpr int kBuiltUrlMax = 2048;   // a URL built from an item holds at most 2047 bytes
constexpr int kHtmlTargetMax = 256;  // an HTML link target holds at most 255 bytes
constexpr int kHtmlLineMax = 1024;   // an HTML item line holds at most 1023 bytes

// Masks of the fields a link entry has already given, for GSfromURL.
enum UrlGiven {
    GIVEN_PATH = 1,
    GIVEN_TYPE = 2,
    GIVEN_TITLE = 4,
    GIVEN_PORT = 8,
    GIVEN_HOST = 16,
};

// Sets the URL text from the item's type, selector, host and port. An item without a host,
// or of type 0 (a placeholder), leaves the text unset.
void URLfromGS(ParsedUrl& url, const GopherItem& gs);

// Gives the item an explicit URL; nullptr removes it, so the URL is built again.
void GSsetURL(GopherItem& gs, const char* text);
// The item's URL: the explicit one, else the one built from its current fields (none for an
// item without a host or of type 0).
std::optional<std::string> GSgetURL(const GopherItem& gs);
// True when that URL is the one built from the item's fields and a "gopher:" one (it says no
// more than the item's menu line), told without building it.
bool GSurlIsBuiltGopher(const GopherItem& gs);

// Fills the item from a URL of a link entry. host and port are this server's; given holds
// the GIVEN_* fields the entry has already set, which stay unchanged (except the selector of
// telnet and tn3270 URLs). Returns given with every field that was set added.
[[nodiscard]] int GSfromURL(GopherItem& gs, const char* text, const char* host, int port,
                            int given);

// The URL HTML pages use: a gopher URL of an item with a text/html view points at this
// server's HTML rendering (its type and first selector character become "hh").
std::optional<std::string> GSgetURLhtml(const GopherItem& gs);
// The link target of the item in HTML menus, "" when it has none; at most
// kHtmlTargetMax - 1 bytes.
std::string GStoNetURL(const GopherItem& gs);

// Writes the HTML form of the item (a <DT> line, its abstract and score). Texts and link
// targets are escaped. Returns 0, or -1 when a write failed.
[[nodiscard]] int GStoNetHTML(const GopherItem& gs, int sock);
