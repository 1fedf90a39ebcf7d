/*
 * Answers a "URL:" selector with an HTML page and the state for an HTTP redirect.
 * url_redirect_reply gets the escaped URL from redirect_target, has redirect_page build the page
 * round it, and sets the reply state before it writes. A refused selector gets an error reply
 * instead.
 */
#include "server/url_redirect.h"

#include <strings.h>

#include <cstring>

#include "io/http_reply.h"
#include "io/netio.h"
#include "io/strformat.h"
#include "io/text.h"
#include "object/error_reply.h"
#include "object/html_escape.h"

namespace {

// Characters that may not stand in a URL as they are.
constexpr const char* kUnsafeInUrl = "\"<>\\^`{|}";

const char* const kSchemes[] = {"http:", "https:", "ftp:", "gopher:", "gophers:", "mailto:"};

bool scheme_sent_on(const char* url) {
    for (const char* scheme : kSchemes)
        if (begins_with_nocase(url, scheme)) return true;
    return false;
}

}  // namespace

std::optional<std::string> redirect_target(const char* selector) {
    const char* url = selector != nullptr ? after_prefix(selector, kUrlPrefix) : nullptr;
    if (url == nullptr || !scheme_sent_on(url)) return std::nullopt;
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p != 0; p++) {
        // A CR becomes %0D and so cannot end the Location line early. "%" itself is not escaped:
        // "%20" in the selector stays "%20" and is not escaped twice.
        if (*p <= 0x20 || *p >= 0x7f || std::strchr(kUnsafeInUrl, *p) != nullptr)
            out += strformat("%%%02X", *p);
        else
            out += static_cast<char>(*p);
    }
    return out;
}

std::string redirect_page(const std::string& url) {
    std::string href = html_escape_attr(url);
    std::string page = "<HTML>\r\n<HEAD>\r\n<META HTTP-EQUIV=\"refresh\" content=\"2;URL=" + href +
                       "\">\r\n</HEAD>\r\n<BODY>\r\n";
    page += "You are following a link to another server. You will be sent on to\r\n";
    page += "<A HREF=\"" + href + "\">" + html_escape_text(url) + "</A>\r\n";
    page += "in a moment; if not, follow the link.\r\n</BODY>\r\n</HTML>\r\n";
    return page;
}

int url_redirect_reply(int sock, const char* selector) {
    std::optional<std::string> url = redirect_target(selector);
    if (!url) {
        http_reply_state(kHttpForbidden, kHttpPageType, -1);
        Abortoutput(sock, "Links of this kind are not followed");
        return -1;
    }
    std::string page = redirect_page(*url);
    // The "." line ends a Gopher text and has no place in an HTTP body. It is added before
    // page.size() is taken, so the size covers what is written.
    if (!http_reply_active()) page += ".\r\n";
    http_reply_state(kHttpFound, kHttpPageType, static_cast<long long>(page.size()),
                     "Location: " + *url + "\r\n");
    (void)writestring(sock, page.c_str());  // the whole reply; the connection ends after it
    return 0;
}
