// Host access rules: which rights a client host holds, and how many running server
// processes it tolerates. The first rule that matches the host decides.
#pragma once

#include "io/counted_string.h"
#include "io/ptr_array.h"

// Rights.
constexpr int ACC_BROWSE = 1;  // menus, mail folders shown as menus, executable selectors
constexpr int ACC_READ = 2;    // documents
constexpr int ACC_SEARCH = 4;  // index and multi-index searches
constexpr int ACC_FTP = 8;     // the FTP gateway
constexpr int ACC_ALL = ACC_BROWSE | ACC_READ | ACC_SEARCH | ACC_FTP;

// Answers of SiteAccess.
constexpr int SITE_NOINFO = 0;  // neither a name nor an address was given
constexpr int SITE_OK = 1;
constexpr int SITE_DENIED = 2;
constexpr int SITE_TOOBUSY = 3;

constexpr int kSiteNoLimit = -1;      // maxprocs of a rule without a process limit
constexpr int kSitePatternMax = 255;  // characters in a host pattern

struct SiteRule {
    CountedString pattern{""};    // "default", a numeric address prefix or a host name
    int rights = ACC_ALL;         // rights of matching hosts
    int isnum = 0;                // 1: pattern is compared with the numeric address
    int maxprocs = kSiteNoLimit;  // most running server processes a matching host tolerates
};

inline void Sitecpy(SiteRule& dest, const SiteRule& src) {
    dest = src;
}
// Stores the three values; isnum is 1 when the pattern begins with a decimal digit or holds a
// colon.
void SiteSet(SiteRule& rule, const char* pattern, int rights, int maxprocs);

using SiteTable = PtrArray<SiteRule>;

SiteTable SiteArrayNew();
void SiteArrayAdd(SiteTable& table, const char* pattern, int rights, int maxprocs);

// Parses the value of one ACCESS line ("pattern words..."), starting from `defrights`, and
// appends the rule: 1, or 0 when the line holds no pattern (or one over kSitePatternMax).
[[nodiscard]] int SiteProcessLine(SiteTable& table, const char* text, int defrights);
// The rights of the first rule named "default", or -1.
int SiteDefAccess(const SiteTable& table);
// Whether the host holds every right of `wanted`: SITE_OK, SITE_DENIED, or SITE_TOOBUSY when
// the process count `nprocs` is above the limit that applies; SITE_NOINFO when neither name
// nor address is given (absent or empty). A host name pattern beginning
// with "." matches names ending with it; other host patterns match the name itself or a name
// ending with "." and the pattern (letter case ignored). A numeric pattern matches the address
// itself or an address continuing with "." after it; one ending in "." is a plain prefix. An
// IPv6 pattern (one with a colon) is a whole address or its leading groups ("2001:db8:"
// matches 2001:db8:0:1::5, not 2001:db80::1); "address/bits" matches on the address bits,
// for either family.
// Whether the pattern is an IPv6 one (a whole address or its leading groups) or an
// "address/bits" network of either family, in a form that can match.
bool SiteIsNetworkPattern(const char* pattern);
// Whether some rule other than "default" names the host.
bool SiteNames(const SiteTable& table, const char* hostname, const char* ipaddr);
[[nodiscard]] int SiteAccess(const SiteTable& table, const char* hostname, const char* ipaddr,
                             int wanted, int nprocs);
