/*
 * Turns ACCESS lines into an ordered list of rules and decides from it what a client host may do.
 * SiteProcessLine parses a line and appends its rule through SiteArrayAdd and SiteSet. SiteAccess
 * and SiteNames walk the list in order, and rule_matches hands a pattern to the comparison for its
 * form: host name, IPv4 prefix, IPv6 or address/bits. Change patterns through SiteSet, since isnum
 * is derived from the text and a stale one would pick the wrong comparison.
 */
#include "config/site_table.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/debug.h"

void SiteSet(SiteRule& rule, const char* pattern, int rights, int maxprocs) {
    rule.pattern.set(pattern != nullptr ? pattern : "");
    rule.rights = rights;
    rule.maxprocs = maxprocs;
    // Host names hold no colon: a pattern with one is an IPv6 address, whatever its start.
    const char* text = rule.pattern.c_str();
    rule.isnum =
        std::isdigit(static_cast<unsigned char>(text[0])) || std::strchr(text, ':') ? 1 : 0;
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
            // Unknown letters, separators and the closing NUL give 0, which neither adds nor
            // removes a right.
            return 0;
    }
}

// Folds the digits at p into limit (capped at INT_MAX) and returns the first non-digit.
const char* read_digits(const char* p, int& limit) {
    for (; std::isdigit(static_cast<unsigned char>(*p)); p++) {
        int d = *p - '0';
        // Tested before multiplying, so the int cannot overflow: 214748364 followed by 7 still
        // gives 2147483647, followed by 8 it is capped.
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
    // p stands on the blank after the pattern, or on the NUL. For "10.0. !f 5" with all rights
    // (15), !f gives 15 & ~8 = 7 and 5 becomes the limit.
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
        // p stays where it is: the next round skips the letter, or handles a separator or NUL
        // found here instead.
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

// The dotted-prefix rule of IPv4 patterns.
bool ipv4_prefix_matches(const char* pattern, const char* ipaddr) {
    size_t plen = std::strlen(pattern);
    if (std::strncmp(ipaddr, pattern, plen) != 0) return false;
    return pattern[plen - 1] == '.' || ipaddr[plen] == '\0' || ipaddr[plen] == '.';
}

// The leading groups of an IPv6 prefix pattern ("2001:db8:" or "2001:db8"); false when the
// pattern is not of that form.
bool ipv6_groups(const char* pattern, std::vector<unsigned>& out) {
    std::string groups = pattern;
    while (!groups.empty() && groups.back() == ':') groups.pop_back();
    size_t pos = 0;
    for (int i = 0; i < 8; i++) {
        size_t end = groups.find(':', pos);
        std::string group = groups.substr(pos, end == std::string::npos ? end : end - pos);
        // The character check matters because strtoul would also take a sign or 0x; four digits
        // keep a group within 16 bits.
        if (group.empty() || group.size() > 4 ||
            group.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        out.push_back(static_cast<unsigned>(std::strtoul(group.c_str(), nullptr, 16)));
        if (end == std::string::npos) return true;
        pos = end + 1;
    }
    return false;  // more than eight groups
}

// An IPv6 pattern is a whole address, or leading groups that must equal the address's first
// groups, whatever the address's text form.
bool ipv6_matches(const char* pattern, const char* ipaddr) {
    unsigned char address[16];
    if (inet_pton(AF_INET6, ipaddr, address) != 1) return false;
    unsigned char whole[16];
    // A trailing colon means leading groups even where the text is also an address: "2001:db8::"
    // covers every address starting with those two groups.
    if (pattern[std::strlen(pattern) - 1] != ':' && inet_pton(AF_INET6, pattern, whole) == 1)
        return std::memcmp(whole, address, sizeof address) == 0;
    std::vector<unsigned> groups;
    if (!ipv6_groups(pattern, groups)) return false;
    for (size_t i = 0; i < groups.size(); i++) {
        // Two address bytes make one group, high byte first: 0x20 and 0x01 give 0x2001. At most
        // eight groups keep the index within the 16 bytes.
        if (groups[i] != (static_cast<unsigned>(address[2 * i]) << 8 | address[2 * i + 1]))
            return false;
    }
    return true;
}

// The network and the number of leading bits of "address/bits"; false when it is no such form.
bool cidr_parts(const char* pattern, int& family, unsigned char net[16], long& bits) {
    const char* slash = std::strchr(pattern, '/');
    // strtol would accept a sign or blanks, so a digit is required first; bits is then never
    // negative.
    if (slash == nullptr || !std::isdigit(static_cast<unsigned char>(slash[1]))) return false;
    std::string network(pattern, static_cast<size_t>(slash - pattern));
    char* end = nullptr;
    bits = std::strtol(slash + 1, &end, 10);
    if (*end != '\0') return false;
    family = network.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    // An overflowing number comes back from strtol as LONG_MAX and fails the range test. For IPv4
    // only the first 4 bytes of net are written.
    return bits <= (family == AF_INET6 ? 128 : 32) && inet_pton(family, network.c_str(), net) == 1;
}

// The first bits of the client's address equal those of the pattern's, of the same family.
bool cidr_matches(const char* pattern, const char* ipaddr) {
    int family = 0;
    unsigned char net[16];
    long bits = 0;
    unsigned char address[16];
    if (!cidr_parts(pattern, family, net, bits) || inet_pton(family, ipaddr, address) != 1)
        return false;
    size_t whole = static_cast<size_t>(bits / 8);
    if (std::memcmp(net, address, whole) != 0) return false;
    int rest = static_cast<int>(bits % 8);
    // A /128 must stop here, as net[16] lies past the array.
    if (rest == 0) return true;
    unsigned mask = (0xffU << (8 - rest)) & 0xffU;
    return (net[whole] & mask) == (address[whole] & mask);
}

bool address_matches(const char* pattern, const char* ipaddr) {
    // Tested first because an IPv6 network holds both a slash and a colon.
    if (std::strchr(pattern, '/') != nullptr) return cidr_matches(pattern, ipaddr);
    bool v6_pattern = std::strchr(pattern, ':') != nullptr;
    bool v6_address = std::strchr(ipaddr, ':') != nullptr;
    if (v6_pattern != v6_address) return false;
    return v6_pattern ? ipv6_matches(pattern, ipaddr) : ipv4_prefix_matches(pattern, ipaddr);
}

bool rule_matches(const SiteRule& rule, const char* hostname, const char* ipaddr) {
    const char* pattern = rule.pattern.c_str();
    // The IPv4 and IPv6 comparisons index the pattern's last character, so an empty one must stop
    // here.
    if (*pattern == '\0') return false;
    if (rule.isnum) return ipaddr != nullptr && *ipaddr != '\0' && address_matches(pattern, ipaddr);
    return hostname != nullptr && *hostname != '\0' && host_matches(pattern, hostname);
}

}  // namespace

bool SiteIsNetworkPattern(const char* pattern) {
    int family = 0;
    unsigned char buf[16];
    long bits = 0;
    if (std::strchr(pattern, '/') != nullptr) return cidr_parts(pattern, family, buf, bits);
    if (std::strchr(pattern, ':') == nullptr) return false;
    std::vector<unsigned> groups;
    // The address parse accepts forms such as ::1, which ipv6_groups refuses for the empty group.
    return inet_pton(AF_INET6, pattern, buf) == 1 || ipv6_groups(pattern, groups);
}

bool SiteNames(const SiteTable& table, const char* hostname, const char* ipaddr) {
    for (int i = 0; i < table.count(); i++) {
        if (std::strcmp(table[i].pattern.c_str(), "default") != 0 &&
            rule_matches(table[i], hostname, ipaddr))
            return true;
    }
    return false;
}

int SiteAccess(const SiteTable& table, const char* hostname, const char* ipaddr, int wanted,
               int nprocs) {
    bool no_host = hostname == nullptr || *hostname == '\0';
    bool no_addr = ipaddr == nullptr || *ipaddr == '\0';
    if (no_host && no_addr) return SITE_NOINFO;

    // These stand when no rule matches and the table has no default.
    int rights = ACC_ALL;
    int limit = kSiteNoLimit;
    for (int i = 0; i < table.count(); i++) {
        const SiteRule& rule = table[i];
        Debugf("Testing for %s\n", rule.pattern.c_str());
        if (std::strcmp(rule.pattern.c_str(), "default") == 0) {
            // A default is only a fallback, so the scan goes on and a later match replaces it;
            // with no match, the last default met counts.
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
    // Decided before the rights, so a host over its limit gets SITE_TOOBUSY even for a right it
    // lacks. With limit 4, a count of 4 passes and 5 does not.
    if (nprocs > 0 && limit != kSiteNoLimit && limit < nprocs) return SITE_TOOBUSY;
    return (rights & wanted) == wanted ? SITE_OK : SITE_DENIED;
}
