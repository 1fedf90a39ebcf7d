// The server's settings and the tables its configuration file fills, and the questions the
// rest of the server asks of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/auth_tables.h"
#include "config/ext_table.h"
#include "config/site_table.h"
#include "io/counted_string.h"
#include "io/ptr_array.h"

// Where the configuration lives: the default file, and the directory relative INCLUDE paths
// are taken from.
#ifndef MENUD_CONFIG_DIR
#error "the build defines MENUD_CONFIG_DIR"
#endif
constexpr const char* kConfigDir = MENUD_CONFIG_DIR;
constexpr const char* kDefaultConfigFile = MENUD_CONFIG_DIR "/menud.conf";

struct ServerConfig {
    ExtTable ext_table{20};
    SiteTable site_table = SiteArrayNew();
    AuthMethodTable auth_methods = AUTHAnew(5);
    ProtectedItems protected_items{5};
    CountedString server_pw;       // key of the tickets; none until SERVERPW
    int default_access = ACC_ALL;  // rights a new ACCESS rule starts from
    int caching = 1;               // menu caches may be read and written
    int cache_time = 180;          // seconds until a menu cache is stale
    CountedString log_file{""};    // log file path, or "syslog"
    CountedString error_file{""};  // stored only
    CountedString bummer_msg{""};  // text for a refused host
    CountedString pids_directory;  // directory of per-process pid files
    CountedString host_alias{""};  // host name the server announces
    int access_rules_on = 0;       // 1 after any ACCESS line
    CountedString admin;
    CountedString admin_email;
    CountedString site;
    CountedString org;
    CountedString loc;
    CountedString geog;
    CountedString language;  // default language of views
    int tz = 0;              // stored only
    int veronica_index = 1;
    CountedString abstract;                       // may hold several lines
    PtrArray<SharedPattern> aux_patterns{10};     // selector patterns of auxiliary files
    PtrArray<CountedString> aux_files{10};        // the file for the pattern at the same index
    PtrArray<SharedPattern> file_separators{10};  // message separators of multipart files
    int max_connections = 1000;                   // connections served at once (0: no limit)
    int max_per_client = 100;  // connections served at once for one client address (0: none)
    CountedString pid_file;    // the listener's own pid file
    std::vector<std::string> bind_addresses;  // IPv4/IPv6 literals to listen on; none: all
    CountedString tls_certificate;            // PEM certificate chain for TLS, or none
    CountedString tls_key;                    // its PEM private key
    SiteTable proxy_from = SiteArrayNew();    // peers that send a PROXY header (load balancers)
    int announce_port = 0;                    // the port menus name (0: the listening port)
};

// The process's configuration.
extern std::unique_ptr<ServerConfig> Config;

std::unique_ptr<ServerConfig> GDCnew();

// Reads one configuration file and every file it includes into config. A configuration error
// prints its message and ends the process with status 255 (-1).
void GDCfromFile(ServerConfig& config, const char* path);
// Applies one line: 1 if accepted, 0 if not (INCLUDE needs a file being read: 0 here).
[[nodiscard]] int GDCtokens(ServerConfig& config, const char* keyword, const char* value);
// Loads every auxiliary file whose pattern is found in the selector: 0 without a selector,
// else 1.
int GDCevalDir(ServerConfig& config, const char* selector);

// SITE_OK, SITE_DENIED or SITE_TOOBUSY for the right asked (SITE_OK while no ACCESS line was
// read). While rules are on, a request without a peer address is refused, except in listing
// mode (RunLS), where SiteAccess answers SITE_NOINFO for a missing name and address.
[[nodiscard]] int GDCCanBrowse(const ServerConfig& config, const char* hostname, const char* ipaddr,
                               int nprocs);
[[nodiscard]] int GDCCanRead(const ServerConfig& config, const char* hostname, const char* ipaddr,
                             int nprocs);
[[nodiscard]] int GDCCanSearch(const ServerConfig& config, const char* hostname, const char* ipaddr,
                               int nprocs);
[[nodiscard]] int GDCCanFTP(const ServerConfig& config, const char* hostname, const char* ipaddr,
                            int nprocs);

// The method protecting the selector, or nullptr.
const char* GDCauthType(const ServerConfig& config, const char* selector);
// 0 without a method; else the method's result (AUTHRES_*).
[[nodiscard]] int GDCvalidate(const ServerConfig& config, const char* method, const char* user,
                              const char* password, const char* hostname, const char* ipaddr);
// The ASK form of the selector's method; empty when the selector is not protected or its
// method does not exist.
std::vector<std::string> GDCauthAsk(const ServerConfig& config, const char* selector);

// True when the file name is hidden from menus.
bool GDCignore(const ServerConfig& config, const char* name);
// 1 and a new copy of the view row whose ending ends the name (case ignored) in out; else 0
// and out untouched.
[[nodiscard]] int GDCViewExtension(const ServerConfig& config, const char* name,
                                   std::unique_ptr<ExtEntry>& out);
// 1 and a copy of the block row whose ending ends the name (case ignored) in entry; else 0.
[[nodiscard]] int GDCBlockExtension(const ServerConfig& config, const char* name, ExtEntry& entry);
void GDCaddFileSep(ServerConfig& config, const char* pattern);

// True when the text is absent or begins with "blank".
bool GDCisBlank(const char* text);
// Reminds the administrator on standard error of the descriptive settings still blank, and of
// a missing SERVERPW when items are protected.
void GDCintegrityCheck(const ServerConfig& config);
