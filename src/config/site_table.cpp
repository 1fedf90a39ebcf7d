#include "config/site_table.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "io/debug.h"

void SiteSet(SiteRule& rule, const char* pattern, int rights, int maxprocs) {
    rule.pattern.set(pattern != nullptr ? pattern : "");
    rule.rights = rights;
    rule.maxprocs = maxprocs;
    rule.isnum = std::isdigit(static_cast<unsigned char>(rule.pattern.c_str()[0])) ? 1 : 0;
}

SiteTable SiteArrayNew() {
    return SiteTable(20);
}

void SiteArrayAdd(SiteTable& table, const char* pattern, int rights, int maxprocs) {
    SiteRule rule;
    SiteSet(rule, pattern, rights, maxprocs);
    table.push(rule);
}

namespace {

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

int right_of(char c) {
    switch (c) {
        case 'b':
            return ACC_BROWSE;
        case 'r':
            return ACC_READ;
        case 's':
            return ACC_SEARCH;
        case 'f':
            return ACC_FTP;
        default:
            return 0;
    }
}

// Folds the digits at p into limit (capped at INT_MAX) and returns the first non-digit.
const char* read_digits(const char* p, int& limit) {
    for (; std::isdigit(static_cast<unsigned char>(*p)); p++) {
        int d = *p - '0';
        limit = limit > (INT_MAX - d) / 10 ? INT_MAX : limit * 10 + d;
    }
    return p;
}

}  // namespace

int SiteProcessLine(SiteTable& table, const char* text, int defrights) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') p++;
    size_t patlen = static_cast<size_t>(p - start);
    if (patlen == 0 || patlen > kSitePatternMax) return 0;
    std::string pattern(start, patlen);

    // Only the first character of a word counts; digits (of every numeric word) make up the
    // process limit. A line without digits sets no limit.
    int rights = defrights;
    int limit = 0;
    bool has_limit = false;
    while (*p != '\0') {
        if (!is_separator(*p)) {
            p++;
            continue;
        }
        p++;
        bool negated = *p == '!';
        if (negated) p++;
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            p = read_digits(p, limit);
            has_limit = true;
            continue;
        }
        int bit = right_of(*p);
        rights = negated ? rights & ~bit : rights | bit;
    }
    SiteArrayAdd(table, pattern.c_str(), rights, has_limit ? limit : kSiteNoLimit);
    return 1;
}

int SiteDefAccess(const SiteTable& table) {
    for (int i = 0; i < table.count(); i++) {
        if (std::strcmp(table[i].pattern.c_str(), "default") == 0) return table[i].rights;
    }
    return -1;
}

namespace {

bool host_matches(const char* pattern, const char* hostname) {
    size_t plen = std::strlen(pattern);
    size_t hlen = std::strlen(hostname);
    if (plen > hlen) return false;
    const char* tail = hostname + hlen - plen;
    if (strcasecmp(tail, pattern) != 0) return false;
    // A pattern with its own leading dot names a domain; any other needs a label boundary.
    return pattern[0] == '.' || tail == hostname || tail[-1] == '.';
}

bool address_matches(const char* pattern, const char* ipaddr) {
    size_t plen = std::strlen(pattern);
    if (std::strncmp(ipaddr, pattern, plen) != 0) return false;
    return pattern[plen - 1] == '.' || ipaddr[plen] == '\0' || ipaddr[plen] == '.';
}

bool rule_matches(const SiteRule& rule, const char* hostname, const char* ipaddr) {
    const char* pattern = rule.pattern.c_str();
    if (*pattern == '\0') return false;
    if (rule.isnum) return ipaddr != nullptr && *ipaddr != '\0' && address_matches(pattern, ipaddr);
    return hostname != nullptr && *hostname != '\0' && host_matches(pattern, hostname);
}

}  // namespace

int SiteAccess(const SiteTable& table, const char* hostname, const char* ipaddr, int wanted,
               int nprocs) {
    bool no_host = hostname == nullptr || *hostname == '\0';
    bool no_addr = ipaddr == nullptr || *ipaddr == '\0';
    if (no_host && no_addr) return SITE_NOINFO;

    int rights = ACC_ALL;
    int limit = kSiteNoLimit;
    for (int i = 0; i < table.count(); i++) {
        const SiteRule& rule = table[i];
        Debugf("Testing for %s\n", rule.pattern.c_str());
        if (std::strcmp(rule.pattern.c_str(), "default") == 0) {
            rights = rule.rights;
            limit = rule.maxprocs;
            continue;
        }
        if (rule_matches(rule, hostname, ipaddr)) {
            rights = rule.rights;
            limit = rule.maxprocs;
            break;
        }
    }
    if (nprocs > 0 && limit != kSiteNoLimit && limit < nprocs) return SITE_TOOBUSY;
    return (rights & wanted) == wanted ? SITE_OK : SITE_DENIED;
}
