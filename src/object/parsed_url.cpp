#include "object/parsed_url.h"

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
