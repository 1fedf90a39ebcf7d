#include "object/error_reply.h"

#include <unistd.h>

#include <cstring>

#include "config/server_config.h"
#include "config/site_table.h"
#include "io/globals.h"
#include "io/http_reply.h"
#include "io/lingering_close.h"
#include "io/log.h"
#include "io/menud_exit.h"
#include "io/netio.h"
#include "io/sockets.h"
#include "io/strformat.h"
#include "io/text.h"
#include "object/http_error_reply.h"

namespace {

constexpr const char* kPlainItemEnd = "\t\terror.host\t1\r\n";

bool is_line_break(char c) {
    return c == '\t' || c == '\r' || c == '\n';
}

// The text without trailing TAB, CR and LF; those inside it become spaces, so that no line
// of the reply is broken, and any other control character is shown as printable text (the
// text may echo what the client sent).
std::string clean_line(std::string text) {
    while (!text.empty() && is_line_break(text.back())) text.pop_back();
    for (char& c : text)
        if (is_line_break(c)) c = ' ';
    return printable_text(text);
}

// The text cut to at most room bytes, never inside a UTF-8 sequence.
std::string fit(const std::string& text, size_t room) {
    if (text.size() <= room) return text;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
    return text.substr(0, cut);
}

// One line of the reply: the text between head and tail, cut so that the line fits the
// line buffer.
std::string reply_line(const std::string& head, const std::string& text, const char* tail) {
    size_t fixed = head.size() + std::strlen(tail);
    size_t room = fixed < kErrorLineMax - 1 ? kErrorLineMax - 1 - fixed : 0;
    return head + fit(text, room) + tail;
}

std::string further_line(const std::string& text) {
    if (IsGplus) return reply_line("", clean_line(text), "\r\n");
    return reply_line("0", clean_line(text), kPlainItemEnd);
}

std::string first_line(int code, const std::string& message) {
    if (!IsGplus) return reply_line("0", message, kPlainItemEnd);
    const char* admin = Config ? Config->admin.c_str() : "";
    const char* email = Config ? Config->admin_email.c_str() : "";
    // The administrator's line takes what it needs of the buffer, leaving room for "0\r\n".
    std::string who = strformat("%d %s <%s>", code, admin, email);
    std::string head = "--1\r\n" + fit(who, kErrorLineMax - 1 - 5 - 2 - 3) + "\r\n0";
    return reply_line(head, message, "\r\n");
}

}  // namespace

void GplusError(int sock, int code, const char* message, const std::vector<std::string>* further) {
    std::string text = message != nullptr ? message : "Unspecified error";
    while (!text.empty() && is_line_break(text.back())) text.pop_back();
    std::vector<std::string> lines;
    if (further == nullptr && text.find('\n') != std::string::npos) {
        size_t start = 0;
        size_t nl;
        while ((nl = text.find('\n', start)) != std::string::npos) {
            lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
        lines.push_back(text.substr(start));
        text = lines.front();
        lines.erase(lines.begin());
        further = &lines;
    }

    if (http_reply_active()) {
        std::vector<std::string> cleaned;
        if (further != nullptr)
            for (const std::string& line : *further) cleaned.push_back(clean_line(line));
        http_error_reply(sock, code, clean_line(text), cleaned);
        return;
    }
    if (writestring(sock, first_line(code, clean_line(text)).c_str()) < 0) {
        LOGGopher(sock, "Client went away!");
        menud_exit(-1);
    }
    std::string rest;
    if (further != nullptr)
        for (const std::string& line : *further) rest += further_line(line);
    rest += ".\r\n";
    (void)writestring(sock, rest.c_str());  // the reply's last write; the connection ends
    end_reply_and_close(sock);
}

void Abortoutput(int sock, const char* message) {
    GplusError(sock, 1, message, nullptr);
}

void refuse_host(int sock, const char* logged_path) {
    Abortoutput(sock, Config->bummer_msg.c_str());
    if (logged_path != nullptr) LOGGopher(sock, "Denied access for %s", logged_path);
}

bool client_may(AccessCheck check, int sock, const char* busy, const char* logged_path) {
    if (!Config) return true;
    // The name is looked up only for rules to match it against (and for the debug trace).
    const char* name = Config->access_rules_on || DEBUG ? CurrentPeerLookup() : CurrentPeerName;
    int answer = check(*Config, name, CurrentPeerIP, NUMmenuds);
    if (answer == SITE_DENIED) {
        refuse_host(sock, logged_path);
        return false;
    }
    if (answer == SITE_TOOBUSY) {
        Abortoutput(sock, busy);
        return false;
    }
    return true;
}
