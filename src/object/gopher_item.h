// GopherItem: one menu entry (type, title, selector, host, port and the flags and numbers
// around them) with its optional Gopher+ part and optional URL; the plain menu line and the
// Gopher+ attribute listing of an item on the wire in both directions.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "io/counted_string.h"
#include "io/ptr_array.h"
#include "object/attr_block.h"
#include "object/parsed_url.h"
#include "object/view_entry.h"

class ByteSource;

constexpr int kMenuLineMax = 1024;  // a menu line holds at most 1023 bytes (CR LF included)
constexpr int kAttrNameMax = 512;   // an attribute name read from a listing

// The Gopher+ part of an item.
struct GplusAttrs {
    void init();

    CountedString admin;    // "Admin: "
    CountedString moddate;  // "Mod-Date: "
    // Most items have a view or two and few blocks: the arrays build their slots as needed.
    PtrArray<ViewEntry> views{kOnDemand};   // the views
    PtrArray<AttrBlock> blocks{kOnDemand};  // every other block, in order of arrival
};

class GopherItem {
  public:
    GopherItem();
    ~GopherItem();
    // A deep copy. The URL is copied only when it was set explicitly (an item's other URL is
    // always computed from its current fields). Copying from an item without a Gopher+ part
    // empties the destination's part (it stays allocated for reuse).
    GopherItem(const GopherItem& other);
    GopherItem& operator=(const GopherItem& other);
    // Moving hands over every field, the Gopher+ part and the URL; the source is left empty
    // and without a Gopher+ part.
    GopherItem(GopherItem&& other) noexcept;
    GopherItem& operator=(GopherItem&& other) noexcept;

    // Back to the cleared state: the Gopher+ part is emptied but kept, the URL released.
    void init();

    char type = 0;        // item type character; 0: not set
    CountedString title;  // display string
    CountedString path;   // selector
    CountedString host;
    int port = 0;
    int num = 0;                        // sort number ("Numb="); 0: none
    int weight = 0;                     // search score; 0: none
    int ttl = -1;                       // TTL of the ADMIN attributes; -1: none
    int plus = 0;                       // Gopher+ item: the menu line ends with TAB "+"
    int ask = 0;                        // has an ASK form: the menu line ends with TAB "?"
    std::unique_ptr<GplusAttrs> gplus;  // created on first need
    std::unique_ptr<ParsedUrl> url;     // set explicitly ("URL=", "+URL:"), else none
};

// Life cycle.
std::unique_ptr<GopherItem> GSnew();
void GSplusnew(GopherItem& gs);
// The item's Gopher+ part, created when missing.
GplusAttrs& GSplus(GopherItem& gs);

// Gopher+ fields (the setters create the part).
void GSsetAdmin(GopherItem& gs, const char* text);
void GSsetModDate(GopherItem& gs, const char* text);
const char* GSgetAdmin(const GopherItem& gs);    // nullptr without a part or value
const char* GSgetModDate(const GopherItem& gs);  // nullptr without a part or value
int GSgetNumViews(const GopherItem& gs);         // 0 without a part
const ViewEntry* GSgetView(const GopherItem& gs, int i);
int GSgetNumBlocks(const GopherItem& gs);  // -1 without a part
const AttrBlock* GSgetBlock(const GopherItem& gs, int i);

// Lays a link-file entry over an item of a menu (only the fields the entry carries).
void GSmerge(GopherItem& base, const GopherItem& overlay);

// 1 when the view (or, without a view, the item's type) is text.
int GSisText(const GopherItem& gs, const char* view);

// A connected socket to the item's host and port, or SOCKconnect's negative code.
[[nodiscard]] int GSconnect(const GopherItem& gs);
// "+n\r\n": -1 before data ending with ".", -2 before data ending at close, else a size.
[[nodiscard]] int GSsendHeader(int sock, long long n);
// The debug dump of an item on standard error.
void GSplusPrint(const GopherItem& gs, const char* label);

// Plain menu line. form 0: the menu line; form 2: the HTML form; other forms write nothing.
// ticket (or nullptr) goes in front of the selector. Returns writestring's result.
[[nodiscard]] int GStoNet(const GopherItem& gs, int sock, int form, const char* ticket);
// Reads one menu line into a cleared item: 0 read, 1 the end line ".", -1 a line of a type
// that is not accepted (consumed), -2 end of input or read error.
[[nodiscard]] int GSfromNet(GopherItem& gs, ByteSource& src);
[[nodiscard]] int GSfromNet(GopherItem& gs, int sock);

// Attribute blocks and views of an item.
const AttrBlock* GSfindBlock(const GopherItem& gs, const char* name);
void GSsetBlock(GopherItem& gs, const char* name, const char* line, int append);
void GSsetAbstract(GopherItem& gs, const char* line);
void GSaddBlock(GopherItem& gs, const char* name, const char* path);
void GSaddView(GopherItem& gs, const char* viewtype, const char* language, long long size);

// The texts this server gives its own items: the administrator "Name <address>", and the
// modification date as asctime of the local time, a blank and "<YYYYMMDDhhmmss>".
std::string GSadminText(const char* name, const char* address);
std::string GSmodDateText(time_t when);

// Attribute filter of a listing: nullptr selects everything, else the names in it.
using AttrFilter = PtrArray<CountedString>;
// The item's Gopher+ attribute listing ("+INFO: " first). Returns writestring's result.
[[nodiscard]] int GSplustoNet(const GopherItem& gs, int sock, const AttrFilter* filter,
                              const char* ticket);
// Reads one item of a listing after its "+INFO: ": 1 another item follows, 0 the listing
// ended, -1 the menu line was unusable (another item follows), -2 end of input or error.
[[nodiscard]] int GSplusfromNet(GopherItem& gs, ByteSource& src);
[[nodiscard]] int GSplusfromNet(GopherItem& gs, int sock);
