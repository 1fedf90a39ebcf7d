// ACCESS line parsing and the access decision: any text gives at most one rule, with rights
// inside the four bits, and every decision is one of the four answers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/site_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int defrights = data[0] & ACC_ALL;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    SiteTable table = SiteArrayNew();
    int added = SiteProcessLine(table, text.c_str(), defrights);
    if (added != table.count()) abort();
    if (SiteProcessLine(table, text.c_str(), defrights) != added) abort();  // the same again
    for (int i = 0; i < table.count(); i++) {
        if ((table[i].rights & ~ACC_ALL) != 0) abort();
        if (table[i].pattern.length() > kSitePatternMax) abort();
    }
    const char* hosts[] = {"gate.example.org", "example.org", "", text.c_str()};
    const char* addrs[] = {"192.0.2.7", "10.1.2.3", text.c_str()};
    for (const char* h : hosts) {
        for (const char* a : addrs) {
            for (int wanted : {ACC_BROWSE, ACC_READ | ACC_FTP}) {
                int r = SiteAccess(table, h, a, wanted, data[0] >> 4);
                if (r < SITE_NOINFO || r > SITE_TOOBUSY) abort();
            }
        }
    }
    return 0;
}
