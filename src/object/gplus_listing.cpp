// The Gopher+ attribute listing of an item: "+INFO: " and its menu line, then "+URL:",
// "+ADMIN:", "+VIEWS:" and the other blocks.
#include <strings.h>

#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "io/byte_source.h"
#include "io/netio.h"
#include "io/strformat.h"
#include "io/text.h"
#include "object/gopher_item.h"
#include "object/item_url.h"
#include "object/wire_text.h"

std::string GSadminText(const char* name, const char* address) {
    std::string text = name != nullptr ? name : "";
    text += " <";
    text += address != nullptr ? address : "";
    text += '>';
    return text;
}

namespace {

void append_two_digits(std::string& out, int n) {
    out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
}

// The text of a time of the years 1000 to 9999, written without the formatting functions
// (a listing writes one per item): "Www Mmm dd hh:mm:ss yyyy <yyyymmddhhmmss>", the day of
// the month padded with a blank as asctime pads it.
std::string four_digit_year_text(const struct tm& t) {
    static const char kDays[] = "SunMonTueWedThuFriSat";
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::string out;
    out.reserve(42);
    out.append(kDays + 3 * t.tm_wday, 3);
    out += ' ';
    out.append(kMonths + 3 * t.tm_mon, 3);
    out += ' ';
    out += t.tm_mday < 10 ? ' ' : static_cast<char>('0' + t.tm_mday / 10);
    out += static_cast<char>('0' + t.tm_mday % 10);
    out += ' ';
    append_two_digits(out, t.tm_hour);
    out += ':';
    append_two_digits(out, t.tm_min);
    out += ':';
    append_two_digits(out, t.tm_sec);
    out += ' ';
    std::string digits = std::to_string(t.tm_year + 1900);
    out += digits;
    out += " <";
    out += digits;
    for (int part : {t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec})
        append_two_digits(out, part);
    out += '>';
    return out;
}

}  // namespace

std::string GSmodDateText(time_t when) {
    struct tm local;
    if (localtime_r(&when, &local) == nullptr) return "";
    int year = local.tm_year + 1900;
    if (year >= 1000 && year <= 9999 && local.tm_wday >= 0 && local.tm_wday <= 6 &&
        local.tm_mon >= 0 && local.tm_mon <= 11 && local.tm_mday >= 1 && local.tm_mday <= 31 &&
        local.tm_hour >= 0 && local.tm_hour <= 23 && local.tm_min >= 0 && local.tm_min <= 59 &&
        local.tm_sec >= 0 && local.tm_sec <= 60)
        return four_digit_year_text(local);
    char readable[64];
    char stamp[32];
    if (asctime_r(&local, readable) == nullptr) return "";
    std::string text = readable;
    if (!text.empty() && text.back() == '\n') text.back() = ' ';
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local) == 0) return "";
    return text + "<" + stamp + ">";
}

namespace {

struct Selection {
    bool views = false;
    bool admin = false;
    bool blocks = false;
};

// "VIEWS" and "ADMIN" select themselves; any other name selects every other block.
Selection select_attrs(const AttrFilter* filter) {
    if (filter == nullptr) return {true, true, true};
    Selection sel;
    for (int i = 0; i < filter->count(); i++) {
        const char* name = (*filter)[i].c_str();
        if (strcasecmp(name, "VIEWS") == 0)
            sel.views = true;
        else if (strcasecmp(name, "ADMIN") == 0)
            sel.admin = true;
        else
            sel.blocks = true;
    }
    return sel;
}

// A gopher URL says no more than the item's own menu line, so no "+URL:" block carries one.
bool is_gopher_url(std::string_view url) {
    return url.starts_with("gopher:");
}

void append_url(const GopherItem& gs, std::string& out) {
    if (GSurlIsBuiltGopher(gs)) return;
    std::optional<std::string> url = GSgetURL(gs);
    if (!url || is_gopher_url(*url)) return;
    out += "+URL:\r\n ";
    // A URL is one block line: a line end inside it (an FTP host taken from a selector is not
    // escaped) goes out in its escaped form.
    for (char c : *url) {
        if (c == '\r')
            out += "%0d";
        else if (c == '\n')
            out += "%0a";
        else
            out += c;
    }
    out += "\r\n";
}

void append_admin(const GopherItem& gs, std::string& out) {
    const GplusAttrs& g = *gs.gplus;
    if (!g.admin.has_value() || !g.moddate.has_value()) return;
    out += "+ADMIN:\r\n Admin: ";
    out += g.admin.view();
    out += "\r\n Mod-Date: ";
    out += g.moddate.view();
    if (gs.ttl >= 0) {
        out += "\r\n TTL: ";
        out += std::to_string(gs.ttl);
    }
    out += "\r\n";
}

void append_views(const GplusAttrs& g, std::string& out) {
    if (g.views.count() == 0) return;
    out += "+VIEWS:\r\n";
    for (int i = 0; i < g.views.count(); i++) {
        VIappendLine(g.views[i], out);
        out += "\r\n";
    }
}

}  // namespace

void GSplusAppend(const GopherItem& gs, const AttrFilter* filter, const char* ticket,
                  std::string& out) {
    Selection sel = select_attrs(filter);
    out += "+INFO: ";
    GSmenuLineAppend(gs, ticket, out);
    append_url(gs, out);
    if (gs.gplus) {
        if (sel.admin) append_admin(gs, out);
        if (sel.views) append_views(*gs.gplus, out);
        if (sel.blocks)
            for (int i = 0; i < gs.gplus->blocks.count(); i++)
                BLappendText(gs.gplus->blocks[i], out);
    }
}

int GSplustoNet(const GopherItem& gs, int sock, const AttrFilter* filter, const char* ticket) {
    std::string out;
    GSplusAppend(gs, filter, ticket, out);
    return writestring(sock, out.c_str());
}

namespace {

// Takes the values of an ADMIN block; a block with other lines is kept whole as well. The
// first value of each kind counts: the writer puts the item's own values first and the kept
// blocks after them, so a listing the server wrote reads back with the same values.
void take_admin(GopherItem& gs, const AttrBlock& bl) {
    bool other = false;
    GplusAttrs& g = GSplus(gs);
    for (int i = 0; i < BLgetNumLines(bl); i++) {
        const char* line = BLgetLine(bl, i);
        if (const char* admin = after_prefix_nocase(line, "Admin: ")) {
            if (!g.admin.has_value()) GSsetAdmin(gs, admin);
        } else if (const char* date = after_prefix_nocase(line, "Mod-Date: ")) {
            if (!g.moddate.has_value()) GSsetModDate(gs, date);
        } else if (const char* ttl = after_prefix_nocase(line, "TTL: ")) {
            if (gs.ttl < 0) gs.ttl = leading_number(ttl);
        } else {
            other = true;
        }
    }
    if (other) GSplus(gs).blocks.push(bl);
}

void take_block(GopherItem& gs, const AttrBlock& bl) {
    const char* name = bl.name.c_str();
    if (strcasecmp(name, "VIEWS") == 0) {
        VIAfromBL(GSplus(gs).views, bl);
    } else if (strcasecmp(name, "ADMIN") == 0) {
        take_admin(gs, bl);
    } else if (strcasecmp(name, "URL") == 0) {
        // A gopher URL is left to be computed from the item, as the writer leaves it out.
        const char* first = BLgetLine(bl, 0);
        if (first != nullptr && !is_gopher_url(first)) GSsetURL(gs, first);
    } else {
        GSplus(gs).blocks.push(bl);
    }
}

}  // namespace

int GSplusfromNet(GopherItem& gs, ByteSource& src) {
    GSplus(gs);
    int rc = GSfromNet(gs, src);
    if (rc == -2) return -2;
    // A line of a type that is not accepted, or an end line where the item should be.
    bool unusable = rc != 0;
    int ended = unusable ? -1 : 0;
    char c;
    int got = src.readbuf(&c, 1);
    if (got < 0) return -2;
    AttrBlock bl;
    for (;;) {
        if (got == 0) return ended;
        if (c == '.') {
            (void)skip_rest_of_line(src);  // the end line: the listing is over either way
            return ended;
        }
        if (c != '+') return -2;
        std::string name;
        if (read_delimited(src, ':', &name, kAttrNameMax - 1) <= 0) return -2;
        if (strcasecmp(name.c_str(), "INFO") == 0) {
            (void)src.readbuf(&c, 1);  // the blank after "+INFO:"; a failed read fails the next
            return unusable ? -1 : 1;
        }
        bl.init();
        int more = BLfromNet(bl, src, name.c_str());
        if (more < 0) return -2;
        take_block(gs, bl);
        if (more == 0) return ended;
        c = '+';  // BLfromNet consumed the '+' of the next block
    }
}

int GSplusfromNet(GopherItem& gs, int sock) {
    FileStream* src = CheckGfio(sock);
    if (src == nullptr) return -2;
    return GSplusfromNet(gs, *src);
}
