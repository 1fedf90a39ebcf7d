#include "object/item_url.h"

#include <strings.h>

#include <cstring>
#include <string_view>

#include "io/debug.h"
#include "io/globals.h"
#include "io/http_reply.h"
#include "io/netio.h"
#include "io/strformat.h"
#include "io/text.h"
#include "io/tls_connection.h"
#include "object/html_escape.h"

namespace {

constexpr std::string_view kWebPrefix = "GET /";
constexpr std::string_view kFtpPrefix = "ftp:";

bool starts_with(const char* text, std::string_view prefix) {
    return text != nullptr && std::string_view(text).starts_with(prefix);
}

// Cuts a built URL to max bytes without leaving half of a %XX escape at its end.
void cut_url(std::string& url, size_t max) {
    if (url.size() <= max) return;
    url.resize(max);
    size_t pct = url.rfind('%');
    if (pct != std::string::npos && pct + 3 > url.size()) url.resize(pct);
}

// The FTP host and the path of a gateway selector "ftp:HOST@PATH" (path "" without "@").
struct FtpSelector {
    std::string_view host;
    std::string_view path;
};

FtpSelector split_ftp(const char* selector) {
    std::string_view rest = std::string_view(selector).substr(kFtpPrefix.size());
    size_t at = rest.find('@');
    if (at == std::string_view::npos) return {rest, {}};
    return {rest.substr(0, at), rest.substr(at + 1)};
}

std::string_view drop_one_slash(std::string_view path) {
    if (!path.empty() && path[0] == '/') path.remove_prefix(1);
    return path;
}

// The host part of a URL: an IPv6 literal in brackets, a name escaped.
std::string url_host(const char* host) {
    if (host != nullptr && std::strchr(host, ':') != nullptr) return strformat("[%s]", host);
    return Tohexstr(host);
}

// The scheme of the URL an item's fields give.
enum class Built { kNone, kTelnet, kWeb, kFtp, kGopher, kGophers };

Built built_kind(const GopherItem& gs) {
    const char* sel = gs.path.value();
    if (gs.type == '8' || gs.type == 'T') return Built::kTelnet;
    // An item without a selector has an empty URL.
    if (sel == nullptr) return Built::kNone;
    if (starts_with(sel, kWebPrefix)) return Built::kWeb;
    if (starts_with(sel, kFtpPrefix)) return Built::kFtp;
    // This server's own items, asked for over TLS, are reached over TLS again.
    bool own = tls_client() && gs.port == GopherPort && Zehostname == gs.host.c_str();
    return own ? Built::kGophers : Built::kGopher;
}

std::string build_url(const GopherItem& gs) {
    const char* host = gs.host.value();
    const char* sel = gs.path.value();
    std::string url;
    Built kind = built_kind(gs);
    switch (kind) {
        case Built::kTelnet:
            url = gs.type == '8' ? "telnet://" : "tn3270://";
            if (sel != nullptr && *sel != '\0') url += Tohexstr(sel) + "@";
            url += url_host(host) + strformat(":%d", gs.port);
            break;
        case Built::kNone:
            break;
        case Built::kWeb:
            url = "http://" + url_host(host) + strformat(":%d", gs.port) +
                  Tohexstr(std::string_view(sel).substr(kWebPrefix.size() - 1));
            break;
        case Built::kFtp: {
            // The path may come with or without its leading "/" (a "URL=" entry gives none);
            // exactly one separates it from the host.
            FtpSelector ftp = split_ftp(sel);
            url = "ftp://" + std::string(ftp.host) + "/" + Tohexstr(drop_one_slash(ftp.path));
            break;
        }
        case Built::kGopher:
        case Built::kGophers:
            url = (kind == Built::kGophers ? "gophers://" : "gopher://") + url_host(host) +
                  strformat(":%d/%c", gs.port, gs.type) + Tohexstr(sel);
            break;
    }
    cut_url(url, kBuiltUrlMax - 1);
    return url;
}

bool has_html_view(const GopherItem& gs) {
    for (int i = 0; i < GSgetNumViews(gs); ++i) {
        const ViewEntry* vi = GSgetView(gs, i);
        if (vi != nullptr && begins_with_nocase(vi->viewtype.c_str(), "text/html")) return true;
    }
    return false;
}

}  // namespace

void URLfromGS(ParsedUrl& url, const GopherItem& gs) {
    if (!gs.host.has_value() || gs.type == 0) return;
    URLset(url, build_url(gs).c_str());
}

void GSsetURL(GopherItem& gs, const char* text) {
    if (text == nullptr) {
        gs.url.reset();
        return;
    }
    if (!gs.url) gs.url = std::make_unique<ParsedUrl>();
    URLset(*gs.url, text);
}

std::optional<std::string> GSgetURL(const GopherItem& gs) {
    if (gs.url) {
        const char* text = URLget(*gs.url);
        if (text == nullptr) return std::nullopt;
        return std::string(text);
    }
    if (!gs.host.has_value() || gs.type == 0) return std::nullopt;
    return build_url(gs);
}

bool GSurlIsBuiltGopher(const GopherItem& gs) {
    return !gs.url && gs.host.has_value() && gs.type != 0 && built_kind(gs) == Built::kGopher;
}

namespace {

// The fields a URL of each scheme sets, each only when the entry has not given it already.
struct UrlFill {
    GopherItem& gs;
    int given;

    bool open(int mask) const { return (given & mask) == 0; }
    void type(char t) {
        if (open(GIVEN_TYPE)) gs.type = t;
        given |= GIVEN_TYPE;
    }
    void path(const std::string& selector) {
        if (open(GIVEN_PATH)) gs.path.set(selector);
        given |= GIVEN_PATH;
    }
    void host(const char* h) {
        if (open(GIVEN_HOST)) gs.host.set(h);
        given |= GIVEN_HOST;
    }
    void port(int p) {
        if (open(GIVEN_PORT)) gs.port = p;
        given |= GIVEN_PORT;
    }
};

void fill_ftp(UrlFill& fill, ParsedUrl& url, const char* host, int port) {
    fill.host(host);
    fill.port(port);
    std::string urlpath = url.urlpath.c_str();
    std::string urlhost = url.urlhost.c_str();
    fill.path(urlpath.empty() ? strformat("ftp:%s@/", urlhost.c_str())
                              : strformat("ftp:%s@%s", urlhost.c_str(), urlpath.c_str()));
    fill.type(urlpath.empty() || urlpath.back() == '/' ? '1' : '0');
}

}  // namespace

int GSfromURL(GopherItem& gs, const char* text, const char* host, int port, int given) {
    GSsetURL(gs, text);
    Debugf("GSfromURL: %s\r\n", text != nullptr ? text : "");
    if (!gs.url) return given;
    ParsedUrl& url = *gs.url;
    int service = URLgetService(url);
    if (service == URL_OTHER || URLparse(url) == 0) return given;

    UrlFill fill{gs, given};
    switch (service) {
        case URL_GOPHER:
            fill.type(URLgetGophType(url));
            break;
        case URL_HTTP:
            fill.type('h');
            fill.path(std::string(kWebPrefix) + url.urlpath.c_str());
            break;
        case URL_FTP:
            fill_ftp(fill, url, host, port);
            break;
        case URL_TELNET:
        case URL_TN3270:
            fill.type(service == URL_TELNET ? '8' : 'T');
            // The user part is the login: it names the item even over a given selector.
            gs.path.set(url.urluser.c_str());
            fill.given |= GIVEN_PATH;
            break;
    }
    if (fill.open(GIVEN_TITLE)) gs.title.set(text);
    fill.given |= GIVEN_TITLE;
    if (service != URL_FTP) {
        fill.host(URLgetHost(url));
        fill.port(URLgetPort(url));
    }
    if (fill.open(GIVEN_PATH) || !gs.path.has_value()) gs.path.set(url.urlpath.c_str());
    fill.given |= GIVEN_PATH;
    return fill.given;
}

std::optional<std::string> GSgetURLhtml(const GopherItem& gs) {
    std::optional<std::string> url = GSgetURL(gs);
    if (!url || !url->starts_with("gopher://") || !has_html_view(gs)) return url;
    size_t slash = url->find('/', std::strlen("gopher://"));
    for (size_t i = slash + 1; slash != std::string::npos && i < url->size() && i <= slash + 2; ++i)
        (*url)[i] = 'h';
    return url;
}

namespace {

// Items a browser cannot take through the gateway: searches, telnet sessions, phone books,
// information lines and errors.
constexpr std::string_view kNotForBrowsers = "2378Ti+";

// The link of an item of this server on a page sent to a web browser: back through the HTTP
// gateway, a document with an HTML view as that view ("h"), everything else as its own
// selector. nullopt for items of other servers and items a browser cannot use.
std::optional<std::string> gateway_target(const GopherItem& gs) {
    const char* sel = gs.path.value();
    const char* host = gs.host.value();
    if (sel == nullptr || host == nullptr || gs.port != GopherPort) return std::nullopt;
    if (strcasecmp(host, Zehostname.c_str()) != 0) return std::nullopt;
    if (kNotForBrowsers.find(gs.type) != std::string_view::npos) return std::nullopt;
    std::string selector = sel;
    // Selectors of this server begin with their type; a login item's ("validate ") does not.
    if (!selector.empty() && selector[0] == gs.type && has_html_view(gs)) selector[0] = 'h';
    std::string target = "/" + Tohexstr(selector);
    cut_url(target, kHtmlTargetMax - 1);
    return target;
}

}  // namespace

std::string GStoNetURL(const GopherItem& gs) {
    const char* sel = gs.path.value();
    std::string target;
    std::optional<std::string> through_gateway;
    if (http_reply_active() && !starts_with(sel, kFtpPrefix)) through_gateway = gateway_target(gs);
    if (through_gateway) {
        target = *through_gateway;
    } else if (starts_with(sel, kFtpPrefix) &&
               std::strchr(sel + kFtpPrefix.size(), '@') != nullptr) {
        FtpSelector ftp = split_ftp(sel);
        target = "ftp://" + std::string(ftp.host) + "/" + std::string(drop_one_slash(ftp.path));
    } else {
        target = GSgetURLhtml(gs).value_or("");
    }
    cut_to(target, kHtmlTargetMax - 1);
    return target;
}

namespace {

constexpr const char* kHtmlItemFormat = "<DT><A HREF=\"%s\">%s</A>\r\n";

// The escaped link target and title, cut (never inside a character reference) so that the
// whole line fits its buffer.
std::string html_item_line(const std::string& target, const char* title) {
    size_t frame = std::strlen(kHtmlItemFormat) - 4;  // less the two "%s"
    size_t room = kHtmlLineMax - 1 - frame;
    std::string href = html_escape_attr(target, room);
    std::string text = html_escape_text(title != nullptr ? title : "", room - href.size());
    return strformat(kHtmlItemFormat, href.c_str(), text.c_str());
}

int write_abstracts(const GopherItem& gs, int sock) {
    int rc = 0;
    for (int i = 0; i < GSgetNumBlocks(gs); ++i) {
        const AttrBlock* bl = GSgetBlock(gs, i);
        if (bl == nullptr || std::strcmp(bl->name.c_str(), "ABSTRACT") != 0) continue;
        // An abstract kept in a file of its own reads as the same lines as one written out.
        std::string out = "<DD>";
        for (const std::string& line : BLcontentLines(*bl)) out += html_escape_text(line) + "\r\n";
        out += "\r\n";
        rc |= writestring(sock, out.c_str());
    }
    return rc;
}

}  // namespace

int GStoNetHTML(const GopherItem& gs, int sock) {
    if (gs.type == 'i') {
        std::string line = "<DT>" + html_escape_text(gs.title.c_str());
        return writestring(sock, line.c_str());
    }
    std::string target = GStoNetURL(gs);
    if (target.empty()) return 0;
    int rc = writestring(sock, html_item_line(target, gs.title.value()).c_str());
    rc |= write_abstracts(gs, sock);
    if (gs.weight != 0) rc |= writestring(sock, strformat("<DD>Score: %d\r\n", gs.weight).c_str());
    return rc != 0 ? -1 : 0;
}
