// The plain menu line of an item: "TYPE title TAB selector TAB host TAB port" and its ending.
#include <cstring>
#include <string>
#include <string_view>

#include "io/byte_source.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/netio.h"
#include "io/text.h"
#include "object/gopher_item.h"
#include "object/item_url.h"
#include "object/wire_text.h"

namespace {

constexpr size_t kFieldKeep = kMenuLineMax - 1;

// Appends a field; it never carries the characters that frame a menu line.
void append_field(std::string& out, std::string_view text) {
    size_t start = out.size();
    out += text;
    for (size_t i = start; i < out.size(); i++)
        if (out[i] == '\t' || out[i] == '\r' || out[i] == '\n') out[i] = ' ';
}

void append_field(std::string& out, const CountedString& text) {
    append_field(out, text.has_value() ? text.view() : std::string_view("(NULL)"));
}

// The length at most n of a title of len bytes that does not split a UTF-8 sequence.
size_t cut_title_length(const char* title, size_t len, size_t n) {
    if (len <= n) return len;
    while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) n--;
    return n;
}

}  // namespace

void GSmenuLineAppend(const GopherItem& gs, const char* ticket, std::string& out) {
    size_t start = out.size();
    out += gs.type != 0 ? gs.type : '3';
    append_field(out, gs.title);
    size_t title_end = out.size();
    out += '\t';
    if (ticket != nullptr) append_field(out, ticket);
    append_field(out, gs.path);
    out += '\t';
    append_field(out, gs.host);
    out += '\t';
    out += std::to_string(gs.port);
    out += gs.ask ? "\t?\r\n" : gs.plus ? "\t+\r\n" : "\r\n";
    // A line that would not fit a client's line buffer loses the end of its title. The
    // selector and host are never cut (a cut selector names another document).
    size_t fixed = 1 + (out.size() - title_end);
    if (fixed >= kMenuLineMax - 1) return;
    size_t len = title_end - start - 1;
    size_t keep = cut_title_length(out.data() + start + 1, len, kMenuLineMax - 1 - fixed);
    out.erase(start + 1 + keep, len - keep);
}

std::string GSmenuLine(const GopherItem& gs, const char* ticket) {
    std::string line;
    GSmenuLineAppend(gs, ticket, line);
    return line;
}

int GStoNet(const GopherItem& gs, int sock, int form, const char* ticket) {
    if (form == 2) return GStoNetHTML(gs, sock);
    if (form != 0) return 0;
    std::string line = GSmenuLine(gs, ticket);
    Debugf("GStoNet:%s", line.c_str());
    return writestring(sock, line.c_str());
}

namespace {

bool accepted_type(char type) {
    return type != '\0' && std::strchr("!01245789;IMPTghis", type) != nullptr;
}

// An error reply read as one token: "3", the text, a line end, ".", a line end.
void trim_error_title(std::string& title) {
    cut_line_end(title);
    size_t n = title.size();
    if (n >= 2 && title[n - 1] == '.' && (title[n - 2] == '\r' || title[n - 2] == '\n')) {
        title.pop_back();
        cut_line_end(title);
    }
}

// The port and the "+" / "?" ending of the rest of a menu line.
void read_line_tail(GopherItem& gs, std::string& rest) {
    size_t tab = rest.find('\t');
    if (tab != std::string::npos) {
        char mark = tab + 1 < rest.size() ? rest[tab + 1] : '\0';
        if (mark == '+') gs.plus = 1;
        if (mark == '?') gs.ask = gs.plus = 1;
        rest.resize(tab);
    }
    gs.port = leading_number(rest.c_str());
}

}  // namespace

int GSfromNet(GopherItem& gs, ByteSource& src) {
    std::string token;
    if (read_delimited(src, '\t', &token, kFieldKeep) <= 0) return -2;
    gs.type = token.empty() ? '\0' : token[0];
    if (gs.type == '.' && token.size() >= 3 && token[1] == '\r' && token[2] == '\n') return 1;
    bool error = gs.type == '3';
    if (!error && !accepted_type(gs.type)) {
        (void)skip_rest_of_line(src);  // the line is dropped; a read error fails the next read
        return -1;
    }
    std::string title = token.substr(1);
    if (error) {
        gs.path.set("");
        gs.host.set("");
        gs.plus = 0;
        trim_error_title(title);
    }
    size_t start = title.find_first_not_of("\r\n");
    title.erase(0, start == std::string::npos ? title.size() : start);
    gs.title.set(title);

    int missing = error ? 0 : -2;
    std::string field;
    if (read_delimited(src, '\t', &field, kFieldKeep) <= 0) return missing;
    gs.path.set(field);
    field.clear();
    if (read_delimited(src, '\t', &field, kFieldKeep) <= 0) return missing;
    gs.host.set(field);
    field.clear();
    if (read_delimited(src, '\n', &field, kFieldKeep) <= 0) return missing;
    read_line_tail(gs, field);
    if (DEBUG) GSplusPrint(gs, "GSfromNet end:");
    return 0;
}

int GSfromNet(GopherItem& gs, int sock) {
    FileStream* src = CheckGfio(sock);
    if (src == nullptr) return -2;
    return GSfromNet(gs, *src);
}
