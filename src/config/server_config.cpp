/*
 * Answers questions about a loaded configuration by passing them to the table concerned: access
 * rights to the site table, logins to the protected items and their methods, file endings to the
 * extension table. The configuration comes in as a parameter, so the global Config is defined here
 * but not read. The four access checks share one helper and differ in the right asked and the
 * debug text.
 */
#include "config/server_config.h"

#include <cstdio>
#include <cstring>

#include "io/debug.h"
#include "io/globals.h"
#include "io/text.h"

std::unique_ptr<ServerConfig> Config;

// Builds an object holding the defaults of its member initialisers and leaves Config alone, which
// is null until a caller stores one there.
std::unique_ptr<ServerConfig> GDCnew() {
    return std::make_unique<ServerConfig>();
}

namespace {

const char* or_empty(const char* s) {
    return s != nullptr ? s : "";
}

// suffix is a printf-style format for the second half of the debug line, so it has to hold exactly
// one %s, for the address.
int can(const ServerConfig& config, const char* hostname, const char* ipaddr, int nprocs, int right,
        const char* suffix) {
    Debugf("Testing %s/", or_empty(hostname));
    Debugf(suffix, or_empty(ipaddr));
    // Comes before the address test, so while no ACCESS line was read even a request without an
    // address is accepted.
    if (!config.access_rules_on) return SITE_OK;
    // A client's name is only known through its address: a network request without one is
    // refused. (Listing mode has no client.)
    if (!RunLS && (ipaddr == nullptr || *ipaddr == '\0')) return SITE_DENIED;
    // SiteAccess takes the right before the process count, the reverse of this helper; both are
    // int, so a swap would compile.
    return SiteAccess(config.site_table, hostname, ipaddr, right, nprocs);
}

}  // namespace

int GDCCanBrowse(const ServerConfig& config, const char* hostname, const char* ipaddr, int nprocs) {
    return can(config, hostname, ipaddr, nprocs, ACC_BROWSE, "%s for browsing\n");
}

int GDCCanRead(const ServerConfig& config, const char* hostname, const char* ipaddr, int nprocs) {
    return can(config, hostname, ipaddr, nprocs, ACC_READ, "%s for reading\n");
}

int GDCCanSearch(const ServerConfig& config, const char* hostname, const char* ipaddr, int nprocs) {
    return can(config, hostname, ipaddr, nprocs, ACC_SEARCH, "%s for searching\n");
}

int GDCCanFTP(const ServerConfig& config, const char* hostname, const char* ipaddr, int nprocs) {
    return can(config, hostname, ipaddr, nprocs, ACC_FTP, "%s for ftping\n");
}

const char* GDCauthType(const ServerConfig& config, const char* selector) {
    return AUTHITEMSfindType(config.protected_items, selector);
}

int GDCvalidate(const ServerConfig& config, const char* method, const char* user,
                const char* password, const char* hostname, const char* ipaddr) {
    // A null method passes unchecked. Protection also has a null method for a protected selector
    // whose path is unknown, so is_protected must be tested first.
    if (method == nullptr) return AUTHRES_OK;
    return AUTHAvalidate(config.auth_methods, method, user, password, hostname, ipaddr);
}

std::vector<std::string> GDCauthAsk(const ServerConfig& config, const char* selector) {
    Debugf("Looking for %s\n", or_empty(selector));
    const AuthMethod* m = AUTHITEMSfindAUTH(config.protected_items, config.auth_methods, selector);
    if (m == nullptr || m->ask == nullptr) {
        Debugf("Couldn't find %s\n", or_empty(selector));
        return {};
    }
    return m->ask(selector, "", "");
}

bool GDCignore(const ServerConfig& config, const char* name) {
    ExtEntry row;
    return EXAsearch(config.ext_table, row, name, EXT_IGNORE) == 1;
}

int GDCViewExtension(const ServerConfig& config, const char* name, std::unique_ptr<ExtEntry>& out) {
    ExtEntry row;
    // The search fills a local row, which keeps out untouched on a miss and allocates only on a
    // hit.
    if (EXAsearch(config.ext_table, row, name, EXT_VIEW) != 1) return 0;
    out = std::make_unique<ExtEntry>(row);
    return 1;
}

int GDCBlockExtension(const ServerConfig& config, const char* name, ExtEntry& entry) {
    return EXAsearch(config.ext_table, entry, name, EXT_BLOCK);
}

void GDCaddFileSep(ServerConfig& config, const char* pattern) {
    config.file_separators.push(SharedPattern(pattern != nullptr ? pattern : ""));
}

bool GDCisBlank(const char* text) {
    return text == nullptr || begins_with(text, "blank");
}

void GDCintegrityCheck(const ServerConfig& config) {
    struct Reminder {
        // A pointer to member lets one loop test each setting; a new reminder needs just another
        // row.
        const CountedString ServerConfig::*setting;
        const char* text;
    };
    static const Reminder kReminders[] = {
        {&ServerConfig::site, "** Please set the Site: line in your configuration file!\n"},
        {&ServerConfig::org, "** Please set the Org: line in your configuration file!\n"},
        {&ServerConfig::loc, "** Please set the Loc: line in your configuration file!\n"},
        {&ServerConfig::abstract, "** Please set the Abstract: line in your configuration file!\n"},
        {&ServerConfig::admin, "** Please set the Admin: line in your configuration file!\n"},
        {&ServerConfig::admin_email, "** Please set the AdminEmail: line in configuration file!\n"},
    };
    for (const Reminder& r : kReminders) {
        if (GDCisBlank((config.*r.setting).value())) std::fputs(r.text, stderr);
    }
    // Without a key no ticket can be issued, so no protected item could ever be fetched.
    if (config.protected_items.patterns.count() > 0 && config.server_pw.length() == 0) {
        std::fputs("** Please set the ServerPW: line in your configuration file!\n", stderr);
    }
}
