// The plain menu line of an item: "TYPE title TAB selector TAB host TAB port" and its ending.
#include <cstring>
#include <string>

#include "io/byte_source.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/netio.h"
#include "io/strformat.h"
#include "io/text.h"
#include "object/gopher_item.h"
#include "object/item_url.h"
#include "object/wire_text.h"

namespace {

constexpr size_t kFieldKeep = kMenuLineMax - 1;

// A field never carries the characters that frame a menu line.
std::string line_field(const char* text) {
    std::string s = text != nullptr ? text : "(NULL)";
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return s;
}

// Shortens a title to at most n bytes without splitting a UTF-8 sequence.
void cut_title(std::string& title, size_t n) {
    if (title.size() <= n) return;
    while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) n--;
    title.resize(n);
}

}  // namespace

std::string GSmenuLine(const GopherItem& gs, const char* ticket) {
    char type = gs.type != 0 ? gs.type : '3';
    std::string title = line_field(gs.title.value());
    std::string tick = ticket != nullptr ? line_field(ticket) : "";
    std::string sel = line_field(gs.path.value());
    std::string host = line_field(gs.host.value());
    const char* ending = gs.ask ? "\t?\r\n" : gs.plus ? "\t+\r\n" : "\r\n";
    // The line without its type and title; a line that would not fit a client's line buffer
    // loses the end of its title. The selector and host are never cut (a cut selector names
    // another document).
    std::string rest =
        strformat("%s\t%s%s\t%s\t%d", "", tick.c_str(), sel.c_str(), host.c_str(), gs.port);
    rest += ending;
    size_t fixed = 1 + rest.size();
    if (fixed < kMenuLineMax - 1) cut_title(title, kMenuLineMax - 1 - fixed);
    std::string line(1, type);
    line += title;
    line += rest;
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
