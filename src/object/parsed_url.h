// ParsedUrl: a URL as text with its parts (scheme, host, port, path, user, gopher type),
// each parsed from the text on first request.
#pragma once

#include "io/counted_string.h"

// Scheme codes of a URL.
enum UrlService {
    URL_GOPHER = 0,
    URL_HTTP = 1,
    URL_FTP = 2,
    URL_TELNET = 3,
    URL_TN3270 = 4,
    URL_UNKNOWNSERVICE = 6,  // not yet determined
    URL_OTHER = 7,
};

struct ParsedUrl {
    CountedString urltext;             // the URL as text
    int service = URL_UNKNOWNSERVICE;  // scheme code
    CountedString urlhost;             // host part
    int urlport = -1;                  // -1: not yet parsed (stays -1 for ftp without a port)
    CountedString urlpath;             // after the host, percent-decoded (gopher: no type)
    CountedString urluser;             // before "@", without ":" and any password
    char gophertype = 0;               // item type of a gopher URL; 0: not yet parsed

    // Back to the state of a new record.
    void init();
};

// Sets the text and forgets every part parsed from an earlier text.
void URLset(ParsedUrl& url, const char* text);
// The text, or nullptr when none is set.
const char* URLget(const ParsedUrl& url);

// The scheme code; remembered once the text gives one (no text gives URL_OTHER, not kept).
int URLgetService(ParsedUrl& url);
// 1 when the parts were parsed; 0 for scheme URL_OTHER, no text, or no "://".
[[nodiscard]] int URLparse(ParsedUrl& url);

// Each part, parsing first when that part is not yet known. Texts are nullptr when absent.
const char* URLgetHost(ParsedUrl& url);
int URLgetPort(ParsedUrl& url);
const char* URLgetPath(ParsedUrl& url);
const char* URLgetUser(ParsedUrl& url);
// The gopher item type; 0 for other schemes.
char URLgetGophType(ParsedUrl& url);
