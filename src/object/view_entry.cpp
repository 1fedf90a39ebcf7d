#include "object/view_entry.h"

#include <strings.h>

#include <cstring>

#include "object/attr_block.h"

void ViewEntry::init() {
    viewtype.init();
    language.init();
    size.init();
    comments.init();
}

namespace {

bool is_empty(const CountedString& s) {
    return s.length() == 0;
}

bool ends_run(char c) {
    return c == '\0' || c == ' ' || c == ':';
}

const char* skip_blanks(const char* p) {
    while (*p == ' ') p++;
    return p;
}

// Appends " type[ language]", the part of a view line before ": ".
void append_head(const ViewEntry& vi, std::string& out) {
    out += ' ';
    out += vi.viewtype.view();
    if (!is_empty(vi.language)) {
        out += ' ';
        out += vi.language.view();
    }
}

std::string line_head(const ViewEntry& vi) {
    std::string head;
    append_head(vi, head);
    return head;
}

// Appends the view line, uncut.
void append_whole_line(const ViewEntry& vi, std::string& out) {
    append_head(vi, out);
    // The reader takes the first "<...>" after the language as the size, so comments that
    // hold a '<' follow an empty size written out as "<>".
    bool brackets = !is_empty(vi.size) ||
                    (!is_empty(vi.comments) && std::strchr(vi.comments.c_str(), '<') != nullptr);
    if (brackets) {
        out += ": <";
        out += vi.size.view();
        out += '>';
    } else {
        out += ": ";
    }
    if (!is_empty(vi.comments)) {
        out += ' ';
        out += vi.comments.view();
    }
}

std::string whole_line(const ViewEntry& vi) {
    std::string line;
    append_whole_line(vi, line);
    return line;
}

}  // namespace

std::string VItoLine(const ViewEntry& vi) {
    std::string line = whole_line(vi);
    if (line.size() <= kViewLineMax - 1) return line;
    line.resize(kViewLineMax - 1);
    // A cut can leave a part that reads back as something else (a size opened with nothing
    // in it, the blank before comments cut away whole): then the line is what its own
    // reading writes, so that it reads back to itself.
    ViewEntry back;
    if (VIfromLine(back, line.c_str() + 1) == 1) {
        std::string again = whole_line(back);
        if (again.size() <= kViewLineMax - 1) return again;
    }
    return line;
}

void VIappendLine(const ViewEntry& vi, std::string& out) {
    size_t start = out.size();
    append_whole_line(vi, out);
    if (out.size() - start <= kViewLineMax - 1) return;
    out.resize(start);
    out += VItoLine(vi);
}

int VIfromLine(ViewEntry& vi, const char* line) {
    if (line == nullptr) return 0;
    const char* p = line;
    while (!ends_run(*p)) p++;
    vi.viewtype.set(std::string(line, p));
    if (*p == '\0' || p[1] == '\0') return 0;
    p++;  // over the separator
    if (p[-1] == ':' && *p == ' ') {
        // "type: " has no language: the blank begins the size part, so the line the writer
        // makes for a view without a size ("text/plain: ") reads back as that view.
        vi.language.set("");
    } else if (*p != ':') {
        const char* lang = p;
        while (!ends_run(*p)) p++;
        vi.language.set(std::string(lang, p));
        if (*p == '\0') return 0;
        p++;
    }
    if (*p == '\0') return 0;
    // A type and language too long for ": " to follow them in a written view line could
    // not be written so that they read back: such a line is no view.
    if (line_head(vi).size() + 2 > kViewLineMax - 1) return 0;
    if (const char* open = std::strchr(p, '<')) {
        const char* close = std::strchr(open + 1, '>');
        const char* end = close != nullptr ? close : open + std::strlen(open);
        vi.size.set(std::string(open + 1, end));
        p = close != nullptr ? close + 1 : end;
    }
    // The writer puts one blank before the comments; it is not part of them.
    p = skip_blanks(p);
    if (*p != '\0') vi.comments.set(p);
    return 1;
}

std::string VIgetViewnLang(const ViewEntry& vi) {
    if (!vi.viewtype.has_value()) return "";
    std::string out = vi.viewtype.c_str();
    if (!is_empty(vi.language)) {
        out += ' ';
        out += vi.language.c_str();
    }
    return out;
}

void VIAfromBL(PtrArray<ViewEntry>& views, const AttrBlock& bl) {
    if (strcasecmp(bl.name.c_str(), "VIEWS") != 0) return;
    int n = BLgetNumLines(bl);
    ViewEntry vi;
    for (int i = 0; i < n; i++) {
        vi.init();
        if (VIfromLine(vi, BLgetLine(bl, i)) == 1) views.push(vi);
    }
}
