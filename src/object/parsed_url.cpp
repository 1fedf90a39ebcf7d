#include "object/parsed_url.h"

#include <strings.h>
#include <climits>

#include <cstring>
#include <string>
#include <string_view>

#include "io/text.h"

namespace {

struct SchemePrefix {
    const char* prefix;
    int service;
};

// Checked in this order; the first prefix that matches (any case) names the scheme.
constexpr SchemePrefix kSchemes[] = {
    {"ftp:", URL_FTP},       {"gopher:", URL_GOPHER}, {"telnet:", URL_TELNET},
    {"tn3270:", URL_TN3270}, {"http:", URL_HTTP},
};

int default_port(int service) {
    switch (service) {
        case URL_GOPHER:
            return 70;
        case URL_HTTP:
            return 80;
        case URL_TELNET:
        case URL_TN3270:
            return 23;
        default:
            return -1;
    }
}

// The decimal number at the start of text, or -1 when it starts with no digit. Values too
// large for an int stay at INT_MAX.
int parse_port(std::string_view text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

}  // namespace

void ParsedUrl::init() {
    urltext.init();
    service = URL_UNKNOWNSERVICE;
    urlhost.init();
    urlport = -1;
    urlpath.init();
    urluser.init();
    gophertype = 0;
}

void URLset(ParsedUrl& url, const char* text) {
    url.init();
    url.urltext.set(text);
}

const char* URLget(const ParsedUrl& url) {
    return url.urltext.value();
}

int URLgetService(ParsedUrl& url) {
    if (url.service != URL_UNKNOWNSERVICE) return url.service;
    const char* text = url.urltext.value();
    if (text == nullptr) return URL_OTHER;
    url.service = URL_OTHER;
    for (const SchemePrefix& s : kSchemes) {
        if (begins_with_nocase(text, s.prefix)) {
            url.service = s.service;
            break;
        }
    }
    return url.service;
}

int URLparse(ParsedUrl& url) {
    int service = URLgetService(url);
    const char* text = url.urltext.value();
    if (service == URL_OTHER || text == nullptr) return 0;
    const char* sep = std::strstr(text, "://");
    if (sep == nullptr) return 0;

    std::string_view rest(sep + 3);
    size_t slash = rest.find('/');
    std::string_view hostpart = rest.substr(0, slash);
    std::string path =
        slash == std::string_view::npos ? std::string() : Fromhexstr(rest.substr(slash + 1));

    if (service == URL_GOPHER) {
        if (path.empty()) {
            url.gophertype = '1';
        } else {
            url.gophertype = path[0];
            path.erase(0, 1);
        }
    }
    url.urlpath.set(path);

    // A host name holds no "@", so the last one ends the user part.
    size_t at = hostpart.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view user = hostpart.substr(0, at);
        url.urluser.set(std::string(user.substr(0, user.find(':'))));
        hostpart.remove_prefix(at + 1);
    }

    // An IPv6 literal stands in brackets: its colons are not the port's.
    std::string_view bracketed;
    if (hostpart.starts_with('[') && hostpart.find(']') != std::string_view::npos) {
        size_t close = hostpart.find(']');
        bracketed = hostpart.substr(1, close - 1);
        hostpart.remove_prefix(close + 1);
    }
    size_t colon = hostpart.find(':');
    int port = -1;
    if (colon != std::string_view::npos) {
        port = parse_port(hostpart.substr(colon + 1));
        hostpart = hostpart.substr(0, colon);
    }
    url.urlport = port >= 0 ? port : default_port(service);
    url.urlhost.set(std::string(bracketed.empty() ? hostpart : bracketed));
    return 1;
}

// The getters parse on first use and drop URLparse's result: a URL that does not parse
// leaves the field unset, and that is their answer.
const char* URLgetHost(ParsedUrl& url) {
    if (!url.urlhost.has_value()) (void)URLparse(url);
    return url.urlhost.value();
}

int URLgetPort(ParsedUrl& url) {
    if (url.urlport == -1) (void)URLparse(url);
    return url.urlport;
}

const char* URLgetPath(ParsedUrl& url) {
    if (!url.urlpath.has_value()) (void)URLparse(url);
    return url.urlpath.value();
}

const char* URLgetUser(ParsedUrl& url) {
    if (!url.urluser.has_value()) (void)URLparse(url);
    return url.urluser.value();
}

char URLgetGophType(ParsedUrl& url) {
    if (URLgetService(url) != URL_GOPHER) return 0;
    if (url.gophertype == 0) (void)URLparse(url);
    return url.gophertype;
}
