/*
 * Answers a failed request with an HTML page whose status is worked out mostly from the wording of
 * the message. If no reply has begun, the status is chosen first, then the page is built around
 * it, and its size is stated before the page is written. The connection is ended on both paths.
 * The choice also depends on shared state: a status already stated for the reply, and the refusal
 * message in the configuration.
 */
#include "object/http_error_reply.h"

#include <strings.h>

#include <cstring>

#include "config/server_config.h"
#include "io/http_reply.h"
#include "io/lingering_close.h"
#include "io/netio.h"
#include "io/strformat.h"
#include "object/html_escape.h"

namespace {

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    // The length test comes first because the subtraction would wrap around for a string shorter
    // than the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool contains_nocase(const std::string& s, const char* part) {
    size_t n = std::strlen(part);
    for (size_t i = 0; i + n <= s.size(); i++)
        if (strncasecmp(s.c_str() + i, part, n) == 0) return true;
    return false;
}

// The messages of refusals: the host's rules, logins and tickets, programs that may not
// run, forms a browser cannot fill in.
const char* const kRefusals[] = {
    "Sorry, no access to this item",         "Your ticket is invalid",
    "Your password is incorrect, try again", "Your username is incorrect, try again",
    "Refused to run this program",           " Missing input data to ASK form",
    " This ASK form needs a gopher+ client", "Links of this kind are not followed",
};

const char* const kMalformed[] = {
    "Malformed command",
    "Range specifier error",
    "Request data too large",
};

// The match is exact, case and leading blanks included, so a message reworded where it is raised
// must be reworded in its list too, or it falls through to the later tests.
bool one_of(const std::string& message, const char* const* list, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (message == list[i]) return true;
    return false;
}

bool names_nothing(const std::string& m) {
    // Such messages quote a name, so only their fixed ends are compared: "'/docs/a' does not
    // exist" matches by its tail.
    return ends_with(m, "' does not exist") || ends_with(m, "' does not exist!!") ||
           m.starts_with("- Cannot access directory '") ||
           m.starts_with("Cannot access directory '") || m == "Cannot access file";
}

}  // namespace

int http_error_status(int code, const std::string& message) {
    // A stated status below the error range is ignored here, and the message decides instead.
    if (http_reply_stated() && http_reply_status() >= kHttpBadRequest) return http_reply_status();
    // This comes before the test of the code, so code 2 with "Cannot access file" gives 404 and
    // not 403.
    if (names_nothing(message)) return kHttpNotFound;
    if (code == 2 || (Config && message == Config->bummer_msg.c_str()) ||
        one_of(message, kRefusals, std::size(kRefusals)))
        return kHttpForbidden;
    if (contains_nocase(message, "too busy")) return kHttpUnavailable;
    if (one_of(message, kMalformed, std::size(kMalformed))) return kHttpBadRequest;
    return kHttpServerError;
}

std::string http_error_page(int status, const std::string& message,
                            const std::vector<std::string>& further) {
    std::string title = strformat("%d %s", status, http_reason(status));
    std::string page = "<!DOCTYPE html>\r\n<HTML>\r\n<HEAD>\r\n<META charset=\"utf-8\">\r\n";
    page += "<TITLE>" + title + "</TITLE>\r\n</HEAD>\r\n<BODY>\r\n";
    // Escaping makes a "<" in a quoted name show as text instead of opening a tag.
    page += "<H1>" + title + "</H1>\r\n<P>" + html_escape_text(message) + "</P>\r\n";
    for (const std::string& line : further) page += "<P>" + html_escape_text(line) + "</P>\r\n";
    page += "</BODY>\r\n</HTML>\r\n";
    return page;
}

void http_error_reply(int sock, int code, const std::string& message,
                      const std::vector<std::string>& further) {
    if (!http_reply_started()) {
        int status = http_error_status(code, message);
        std::string page = http_error_page(status, message, further);
        http_reply_state(status, kHttpPageType, static_cast<long long>(page.size()));
        (void)writestring(sock, page.c_str());  // the reply's last write; the connection ends
    }
    end_reply_and_close(sock);
}
