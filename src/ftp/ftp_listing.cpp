/*
 * Turns one line of a remote FTP directory listing into a Gopher menu item with a type, a title
 * and an "ftp:" selector that leads back to the gateway. GopherList trims the line and picks a
 * parser by server kind; the parser finds size, date and name, and GopherType settles the item
 * type from the name. The item must arrive with the FTP host and the listed directory in host and
 * path, because selector_of builds the new selector from them. A result of -1 means that the line
 * gives no item. Only VMS listings carry state between lines, in vmsprevline.
 */
#include "ftp/ftp_listing.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include "config/ext_table.h"
#include "config/server_config.h"
#include "io/debug.h"
#include "io/log.h"
#include "io/mtm_basename.h"
#include "io/strformat.h"
#include "io/text.h"
#include "publish/directory_scan.h"

// Holds a VMS file name that stood alone on its line until the next line brings its size and date.
// It outlives a single listing, so read_listing clears it before the first line.
std::string vmsprevline;

namespace {

// Names that mark a remote file as text, found anywhere in its name regardless of case.
constexpr const char* kTextNames[] = {"README",  "READ.ME", "MIRROR.LOG",
                                      "WELCOME", "INDEX",   ".TXT"};

constexpr long long kSizeMax = 1LL << 60;  // a size beyond this is taken as this

bool is_space(char c) {
    // The cast matters: isspace is undefined for a negative char, which a name byte with the high
    // bit set can be.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns s.size() when nothing but white space is left, so callers compare the result with
// s.size() before they index.
size_t skip_spaces(std::string_view s, size_t i) {
    while (i < s.size() && is_space(s[i])) ++i;
    return i;
}

size_t skip_field(std::string_view s, size_t i) {
    while (i < s.size() && !is_space(s[i])) ++i;
    return i;
}

std::string field_at(std::string_view s, size_t i) {
    return std::string(s.substr(i, skip_field(s, i) - i));
}

// Stops at the first character that is not a digit, so a VMS size such as "12/14" gives 12.
// Callers check for a digit first, since no digits would also give 0.
long long number_at(std::string_view s, size_t i) {
    long long n = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) n = n < kSizeMax ? n * 10 + (s[i] - '0') : n;
    return n;
}

// A month field: an upper-case letter, two more letters, white space.
bool is_month(std::string_view s, size_t i) {
    // The white space after the third letter must exist too, hence i + 3. Only the shape is
    // tested, so "Mai " passes as well as "May ".
    if (i + 3 >= s.size()) return false;
    auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    return std::isupper(static_cast<unsigned char>(s[i])) && alpha(s[i + 1]) && alpha(s[i + 2]) &&
           is_space(s[i + 3]);
}

// A year ("1995 ") or a time ("12:00 ") before the name.
size_t skip_year_or_time(std::string_view s, size_t i) {
    auto digits = [&](size_t at, size_t n) {
        for (size_t k = 0; k < n; ++k)
            if (at + k >= s.size() || !is_digit(s[at + k])) return false;
        return true;
    };
    // The white space after the digits is required, so that a name such as "1995-report", or
    // "1995" at the end of the line, is kept as a name. When neither form matches, i comes back
    // unchanged: the column walk may already have ended at the name.
    bool year = digits(i, 4) && i + 4 < s.size() && is_space(s[i + 4]);
    bool time = digits(i, 2) && i + 2 < s.size() && s[i + 2] == ':' && digits(i + 3, 2) &&
                i + 5 < s.size() && is_space(s[i + 5]);
    if (year) return skip_spaces(s, i + 4);
    if (time) return skip_spaces(s, i + 5);
    return i;
}

void set_admin(GopherItem& item) {
    if (!GFTPplus) return;
    GSsetAdmin(item, GSadminText(Config->admin.c_str(), Config->admin_email.c_str()).c_str());
}

void set_plus_details(GopherItem& item, const std::string& date, long long size) {
    if (!GFTPplus) return;
    GSsetModDate(item, date.c_str());
    AddDefaultView(item, size, nullptr);
}

// Reads item.path as the listed directory, so it must run before the path is overwritten. With
// host H, path "/pub" and name "docs", a directory gives "ftp:H@/pub/docs/"; the final "/" is what
// makes the gateway list it instead of retrieving it.
std::string selector_of(const GopherItem& item, const std::string& name, bool dir) {
    return strformat("ftp:%s@%s/%s%s", item.host.c_str(), item.path.c_str(), name.c_str(),
                     dir ? "/" : "");
}

// A directory item: type 1, "name [date]", a selector ending in "/".
int directory_item(GopherItem& item, const std::string& name, const std::string& date) {
    item.type = '1';
    item.title.set(strformat("%s [%s]", name.c_str(), date.c_str()).c_str());
    item.path.set(selector_of(item, name, true).c_str());
    return '1';
}

// A file item: "name (size) [date]".
int file_item(GopherItem& item, char type, const std::string& name, const std::string& sizetext,
              const std::string& date) {
    item.type = type;
    item.title.set(strformat("%s (%s) [%s]", name.c_str(), sizetext.c_str(), date.c_str()).c_str());
    item.path.set(selector_of(item, name, false).c_str());
    // Through unsigned char no type byte can turn into -1, which callers take as "no item".
    return static_cast<unsigned char>(type);
}

// Where the fields after the permissions begin; fields[k] is the start of field k.
struct ColumnWalk {
    bool ok = false;
    size_t fields[6] = {};
    size_t end = 0;  // the start of field ncols
};

// Takes the first ten characters as permissions, then skips blanks, "-" and "]", since bracketed
// permissions can run past column ten. For "-rw-r--r--  1 ann staff 1234 Jan 12 1995 notes" and 7
// columns, fields[1] is at "1", fields[4] at "1234", fields[5] at "Jan" and end at "1995". When ok
// is set, the line is not empty and the starts in fields[1] to fields[5] lie inside it.
ColumnWalk walk_columns(std::string_view s, int ncols) {
    auto marker = [](char c) { return c == ' ' || c == '-' || c == ']'; };
    ColumnWalk walk;
    size_t i = s.size() < 10 ? s.size() : 10;
    if (s.size() > 10 && marker(s[10])) {
        i = 11;
        while (i < s.size() && marker(s[i])) ++i;
    }
    walk.fields[1] = i;
    int walked = 0;
    for (int f = 1; f < ncols; ++f) {
        i = skip_field(s, i);
        if (i < s.size()) i = skip_spaces(s, i);
        if (i >= s.size()) break;
        walked = f;
        // Only the first five starts are kept; later columns just move i on towards end.
        if (f + 1 <= 5) walk.fields[f + 1] = i;
    }
    if (walked < ncols - 1) {
        // Notes in the listing, which goes on (a lost client fails the writes that follow).
        (void)FTPerrorMessage("said Unix but wasn't");
        (void)FTPerrorMessage("said Unix but wasn't (short cols)");
        return walk;
    }
    walk.ok = true;
    walk.end = i;
    return walk;
}

struct SizeDate {
    long long n = 0;
    std::string sizetext;
    std::string date;
};

// The size and date of a Unix-like line from its size and month fields (indices of fields).
SizeDate size_and_date(std::string_view s, const ColumnWalk& walk, int sizef, int monthf,
                       size_t name_at) {
    // When the size cannot be parsed, n stays 0 and both texts stay empty; ParseUnixList still
    // makes an item from the name.
    SizeDate out;
    size_t size_at = walk.fields[sizef];
    size_t month_at = walk.fields[monthf];
    // Runs at most twice: shifted lets the columns be reinterpreted once, and every other path
    // returns.
    for (bool shifted = false;;) {
        if (is_digit(s[size_at]) && is_month(s, month_at)) {
            out.n = number_at(s, size_at);
            out.sizetext = FTPsizeText(out.n);
            // Takes the text from the month up to the name, less one separating blank: "Jan 12
            // 1995 notes" gives "Jan 12 1995".
            if (name_at > month_at + 1)
                out.date = std::string(s.substr(month_at, name_at - 1 - month_at));
            return out;
        }
        if (is_digit(s[size_at])) {
            LOGGopher(-1, "Couldn't parse size of %s", std::string(s).c_str());
            LOGGopher(-1, "size is %s", field_at(s, size_at).c_str());
            LOGGopher(-1, "month is %s", field_at(s, month_at).c_str());
            return out;
        }
        if (!shifted && is_month(s, size_at)) {
            // The listing lacks a group column: the month stands where the size was expected.
            month_at = size_at;
            size_at = walk.fields[3];
            shifted = true;
            continue;
        }
        LOGGopher(-1, "Couldn't parse size of %s", std::string(s).c_str());
        LOGGopher(-1, "size is %s", field_at(s, size_at).c_str());
        return out;
    }
}

struct FieldChoice {
    int size;
    int month;
};

// Field numbers count from 1 after the permissions. Unix lines have links, owner and group before
// the size, hence 4 and 5. On MacOS servers the first character decides, because files have one
// more field between size and month than directories do.
FieldChoice fields_for(int kind, char first) {
    if (kind == FTPKIND_NOVELL) return {2, 3};
    if (kind == FTPKIND_MACOS) {
        if (first == '-') return {2, 4};
        if (first == 'd') return {2, 3};
        return {2, 5};
    }
    return {4, 5};
}

// "name -> target" or "name@ -> target": the arrow's position and length, or npos.
std::pair<size_t, size_t> find_arrow(std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (name.substr(i, 4) == " -> ") return {i, 4};
        if (name.substr(i, 5) == "@ -> ") return {i, 5};
    }
    return {std::string_view::npos, 0};
}

int link_item(const FtpSession& ftp, GopherItem& item, std::string_view name, const SizeDate& sd) {
    auto [at, len] = find_arrow(name);
    // A link line without an arrow, or with nothing after it, gives no item.
    if (at == std::string_view::npos || at + len >= name.size()) return -1;
    std::string link(name.substr(0, at));
    if (!link.empty() && link.back() == '@') link.pop_back();
    std::string target(name.substr(at + len));
    std::string trimmed = target;
    TrimEnd(trimmed);
    // A target ending in "/" is a directory, so the link is listed as one under its own name.
    // Otherwise the type comes from the target's name, which says more than the link's: "latest ->
    // notes.txt" is typed by "notes.txt".
    if (!trimmed.empty() && trimmed.back() == '/') return directory_item(item, link, sd.date);
    std::string typebuf;
    char type = GopherType(ftp, target, typebuf);
    // The link's own name leads back here, so a retrieval fetches what it points to.
    return file_item(item, type, link, sd.sizetext, sd.date);
}

}  // namespace

void TrimEnd(std::string& line) {
    while (!line.empty() && is_space(line.back())) line.pop_back();
}

// Whole kilobytes, rounded down, from 1024 bytes on: 2047 gives "1k". Below that a single decimal,
// also cut: 500 gives 5000 / 1024 = 4, so ".4k".
std::string FTPsizeText(long long n) {
    if (n >= 1024) return strformat("%lldk", n / 1024);
    return strformat(".%lldk", n * 10 / 1024);
}

// Matches anywhere in the string, so "reindex.dat" counts as text. GopherFile passes only the last
// path component, which keeps directory names from deciding.
bool FTPhasTextName(const char* name) {
    for (const char* t : kTextNames)
        if (menud::strcasestr(name, t) != nullptr) return true;
    return false;
}

// Rewrites a VMS name in place and returns the index of its last character, or -1 when nothing is
// left. The version must go first, since the suffix tests look at the end: "DOCS.DIR;1" becomes
// "DOCS.DIR", then "DOCS/", and the result is 4.
int Vaxinate(std::string& name) {
    if (name.empty()) return -1;
    size_t semi = name.rfind(';');
    if (is_digit(name.back()) && semi != std::string::npos) name.resize(semi);
    size_t n = name.size();
    if (n > 4 && (name.compare(n - 4, 4, ".dir") == 0 || name.compare(n - 4, 4, ".DIR") == 0)) {
        name.replace(n - 4, 4, "/");
        return static_cast<int>(name.size()) - 1;
    }
    if (n > 1 && name[n - 1] == 'z' && (name[n - 2] == '.' || name[n - 2] == '_'))
        name[n - 1] = 'Z';
    return static_cast<int>(name.size()) - 1;
}

// Leaves the type character followed by the cleaned name in typebuf, so callers get the name with
// substr(1). The extension table has precedence; without a type from it, a text-like name gives
// '0' and anything else '9'.
char GopherFile(const FtpSession&, std::string name, std::string& typebuf) {
    if (!name.empty() && name.back() == '/') {
        name.pop_back();
        typebuf = "1" + name;
        return '1';
    }
    if (!name.empty() && (name.back() == '*' || name.back() == '@')) name.pop_back();
    char type = 0;
    std::unique_ptr<ExtEntry> ext;
    if (Config != nullptr && GDCViewExtension(*Config, name.c_str(), ext) == 1 && ext->type != 0)
        type = ext->type;
    if (type == 0) type = FTPhasTextName(mtm_basename(name.c_str())) ? '0' : '9';
    typebuf = std::string(1, type) + name;
    return type;
}

char GopherType(const FtpSession& ftp, std::string name, std::string& typebuf) {
    // Only VMS names are rewritten; elsewhere ";1" or ".dir" may be a real part of the name.
    int last = ftp.kind == FTPKIND_VMS ? Vaxinate(name) : static_cast<int>(name.size()) - 1;
    if (last >= 0 && name[last] == '/') {
        typebuf = "1" + name.substr(0, last);
        return '1';
    }
    if (last >= 0 && (name[last] == '*' || name[last] == '@')) name.erase(last, 1);
    return GopherFile(ftp, name, typebuf);
}

int ParseUnixList(const FtpSession& ftp, const char* line, int ncols, GopherItem& item) {
    std::string_view s = line;
    ColumnWalk walk = walk_columns(s, ncols);
    if (!walk.ok) return -1;
    size_t name_at = skip_year_or_time(s, walk.end);
    std::string_view name = s.substr(name_at);
    // The "/" that marks a directory in the listing is dropped here because directory_item adds
    // its own.
    if (!name.empty() && name.back() == '/') name.remove_suffix(1);
    if (name == "." || name == ".." || name.empty()) return -1;
    set_admin(item);
    FieldChoice fc = fields_for(ftp.kind, s[0]);
    SizeDate sd = size_and_date(s, walk, fc.size, fc.month, name_at);
    int result;
    if (s[0] == 'd') {
        std::string dir(name);
        // A "/" inside the name would read as a further path component when the selector comes
        // back.
        for (char& c : dir)
            if (c == '/') c = '*';
        result = directory_item(item, dir, sd.date);
    } else if (s[0] == 'l') {
        result = link_item(ftp, item, name, sd);
    } else {
        std::string typebuf;
        char type = GopherType(ftp, std::string(name), typebuf);
        result = file_item(item, type, typebuf.substr(1), sd.sizetext, sd.date);
    }
    if (result != -1) set_plus_details(item, sd.date, sd.n);
    return result;
}

int ParseVMSList(const FtpSession& ftp, const char* line, GopherItem& item) {
    std::string_view s = line;
    if (s.empty()) return -1;
    size_t first_end = skip_field(s, 0);
    std::string_view first = s.substr(0, first_end);
    // A line with a single word is a name too long to share a line with its details. It is kept
    // for the next line, which then starts with white space.
    if (skip_spaces(s, first_end) >= s.size() && !first.empty()) {
        vmsprevline = std::string(first.substr(0, kVmsPrevLineMax - 1));
        return -1;
    }
    std::string name;
    if (first.empty()) {
        if (vmsprevline.empty()) return -1;
        name = vmsprevline;
        // Cleared once used, so that a second indented line cannot take the same name again.
        vmsprevline.clear();
    } else {
        name = std::string(first);
    }
    std::string typebuf;
    char type = GopherType(ftp, name, typebuf);
    std::string clean = typebuf.substr(1);
    set_admin(item);
    size_t i = skip_spaces(s, first_end);
    // The size must follow the name, so headings and messages end here without an item. Lines with
    // "%RMS-E-PRV" in this place are dropped without a log entry.
    if (i >= s.size() || !is_digit(s[i])) {
        if (s.substr(i).substr(0, 10) != "%RMS-E-PRV") LOGGopher(-1, "Couldn't parse %s", line);
        return -1;
    }
    long long size = number_at(s, i);
    std::string sizetext = strformat("%lldk", size);
    i = skip_spaces(s, skip_field(s, i));
    // The date runs up to the owner's "[", or to the end of the line when there is none.
    size_t bracket = s.find('[', i);
    std::string date(
        s.substr(i, bracket == std::string_view::npos ? std::string_view::npos : bracket - i));
    TrimEnd(date);
    // The listed size is shown as kilobytes, while the Gopher+ view takes bytes: 12 becomes 12288.
    // Comparing before multiplying keeps the product from overflowing.
    set_plus_details(item, date, size < kSizeMax / 1024 ? size * 1024 : kSizeMax);
    if (type == '1') return directory_item(item, clean, date);
    return file_item(item, type, clean, sizetext, date);
}

int ParseOS2List(const FtpSession& ftp, const char* line, GopherItem& item) {
    std::string_view s = line;
    if (s.empty()) return -1;
    size_t i = skip_spaces(s, 0);
    if (i >= s.size() || !is_digit(s[i])) {
        LOGGopher(-1, "Couldn't parse %s", line);
        return -1;
    }
    long long n = number_at(s, i);
    i = skip_spaces(s, skip_field(s, i));
    bool dir = false;
    // Between size and date there may be "DIR", "A" or nothing; a digit here is already the start
    // of the date.
    if (s.substr(i, 4) == "DIR ") {
        dir = true;
        i += 4;
    } else if (s.substr(i, 2) == "A ") {
        i += 2;
    } else if (i >= s.size() || !is_digit(s[i])) {
        LOGGopher(-1, "Couldn't parse %s", line);
        return -1;
    }
    i = skip_spaces(s, i);
    if (i >= s.size() || !is_digit(s[i])) {
        LOGGopher(-1, "Couldn't parse %s", line);
        return -1;
    }
    // Date and time fill a fixed 16 columns, as in "04-11-95   16:26". The rest after the blanks
    // is the name, which may itself contain blanks.
    std::string date(s.substr(i, 16));
    i = skip_spaces(s, i + date.size());
    std::string name(s.substr(i < s.size() ? i : s.size()));
    if (name.empty() || name == "." || name == "..") return -1;
    set_admin(item);
    std::string typebuf;
    char type = GopherType(ftp, name, typebuf);
    // The "DIR" column decides, not the type found from the name, so a directory called
    // "notes.txt" stays a directory.
    int result = dir ? directory_item(item, typebuf.substr(1), date)
                     : file_item(item, type, typebuf.substr(1), FTPsizeText(n), date);
    set_plus_details(item, date, n);
    return result;
}

int GopherList(const FtpSession& ftp, const char* line, GopherItem& item) {
    if (begins_with(line, "total") || begins_with(line, "Total of")) return -1;
    // Only the end is trimmed: ParseVMSList needs leading white space to recognise a continuation
    // line, and the Unix parser needs the permissions at column 0.
    std::string text = line;
    TrimEnd(text);
    switch (ftp.kind) {
        case FTPKIND_VMS:
            Debugf("Parsing VMS List\n");
            return ParseVMSList(ftp, text.c_str(), item);
        case FTPKIND_NOVELL:
            Debugf("Parsing Novell List\n");
            // The count is the number of the column where the walk ends. Novell lines have no link
            // count, so they need one column fewer than Unix lines.
            return ParseUnixList(ftp, text.c_str(), 6, item);
        case FTPKIND_UNIX:
        case FTPKIND_WINNT:
        case FTPKIND_UNIX_PLAIN:
            Debugf("Parsing Unix List\n");
            return ParseUnixList(ftp, text.c_str(), 7, item);
        case FTPKIND_MACOS:
            Debugf("Parsing MACOS List\n");
            return ParseUnixList(ftp, text.c_str(), 6, item);
        case FTPKIND_OS2:
            Debugf("Parsing OS/2 List\n");
            return ParseOS2List(ftp, text.c_str(), item);
        default:
            Debugf("Parsing Unknown List\n");
            return ParseUnixList(ftp, text.c_str(), 7, item);
    }
}
