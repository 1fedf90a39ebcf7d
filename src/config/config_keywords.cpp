// The keywords of the configuration file: one row each, with the kind of value it takes and
// where the value goes.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_checks.h"
#include "config/server_config.h"
#include "io/sockets.h"
#include "io/text.h"

namespace {

using Handler = int (*)(ServerConfig& config, const char* value);

enum class Value {
    Text,    // stored as it stands
    Number,  // a decimal integer from the leading digits
    Line,    // parsed by the handler
    Reader,  // handled by the file reader (INCLUDE)
};

// value decides which of the last three members is set: text for Text, number for Number, handler
// for Line, none for Reader. GDCtokens uses the chosen one without a null test, so rows are best
// built with the helpers text(), number() and line().
struct Keyword {
    const char* name;
    Value value;
    CountedString ServerConfig::*text;
    int ServerConfig::*number;
    Handler handler;
};

int access_line(ServerConfig& c, const char* value) {
    // The line is parsed with the default in force at this moment, so a default changed by one
    // line is passed along only from the next line on.
    int ok = SiteProcessLine(c.site_table, value, c.default_access);
    int def = SiteDefAccess(c.site_table);
    // -1 means the table has no default of its own; the earlier value then stays.
    if (def != -1) c.default_access = def;
    // Set even when the line was refused.
    c.access_rules_on = 1;
    return ok;
}

int language_line(ServerConfig& c, const char* value) {
    c.language.set(skip_whitespace(value));
    return 1;
}

template <int Kind>
int ext_line(ServerConfig& c, const char* value) {
    // Kind is a template argument because a Handler is a plain function pointer and has no room
    // for an extra parameter; one function serves six keywords this way.
    return EXAprocessLine(c.ext_table, Kind, value);
}

int veronica_line(ServerConfig& c, const char* value) {
    // "no" in any letter case gives 0, every other value 1.
    c.veronica_index = strcasecmp(value, "no") == 0 ? 0 : 1;
    return 1;
}

int authscript_line(ServerConfig& c, const char* value) {
    return AUTHAprocessLine(c.auth_methods, value);
}

int authitem_line(ServerConfig& c, const char* value) {
    return AUTHITEMSprocessLine(c.protected_items, value);
}

int filesep_line(ServerConfig& c, const char* value) {
    GDCaddFileSep(c, value);
    return 1;
}

// A limit: a decimal number of at least 0 (trailing blanks allowed), nothing else.
template <int ServerConfig::*Field>
int limit_line(ServerConfig& c, const char* value) {
    // Requiring a digit first refuses "-1", "+5" and an empty value, all of which strtol would
    // take.
    if (value[0] < '0' || value[0] > '9') return 0;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    end = skip_whitespace(end);
    // "20 " passes and "20 30" does not. The field is written only after this test, so a refused
    // line leaves the earlier limit in place.
    if (*end != '\0' || n > INT_MAX) return 0;
    c.*Field = static_cast<int>(n);
    return 1;
}

int bind_address_line(ServerConfig& c, const char* value) {
    std::string address = skip_whitespace(value);
    // Trailing blanks go first, so that SOCKisAddress sees the bare address.
    while (!address.empty() && (address.back() == ' ' || address.back() == '\t'))
        address.pop_back();
    if (!SOCKisAddress(address.c_str())) return 0;
    // Addresses accumulate, one per line; a repeated one is added again.
    c.bind_addresses.push_back(address);
    return 1;
}

int proxy_from_line(ServerConfig& c, const char* value) {
    // Shares the parser of access_line but fills its own table, and leaves default_access and
    // access_rules_on alone.
    return SiteProcessLine(c.proxy_from, value, ACC_ALL);
}

int auxconf_line(ServerConfig& c, const char* value) {
    std::string pattern;
    std::string file;
    if (!GDCsplitAuxconf(value, pattern, file)) return 0;
    // Both pushes belong together: GDCevalDir reads the file at the index of the matching pattern.
    // It may be looping over these arrays while this runs, and then reaches the new pair in the
    // same pass.
    c.aux_patterns.push(SharedPattern(pattern.c_str()));
    c.aux_files.push(CountedString(file.c_str()));
    return 1;
}

Keyword text(const char* name, CountedString ServerConfig::*field) {
    return {name, Value::Text, field, nullptr, nullptr};
}
Keyword number(const char* name, int ServerConfig::*field) {
    return {name, Value::Number, nullptr, field, nullptr};
}
Keyword line(const char* name, Handler handler) {
    return {name, Value::Line, nullptr, nullptr, handler};
}

// A new Line keyword whose handler can refuse a value should also get a row in kForms of
// config_checks.cpp, or the administrator sees only the general sentence.
const Keyword kKeywords[] = {
    line("ACCESS", access_line),
    text("ADMIN", &ServerConfig::admin),
    text("ADMINEMAIL", &ServerConfig::admin_email),
    text("HOSTALIAS", &ServerConfig::host_alias),
    text("SITE", &ServerConfig::site),
    text("ORG", &ServerConfig::org),
    text("LOC", &ServerConfig::loc),
    text("LOGFILE", &ServerConfig::log_file),
    text("ERRORFILE", &ServerConfig::error_file),
    text("PIDS_DIRECTORY", &ServerConfig::pids_directory),
    text("PIDFILE", &ServerConfig::pid_file),
    text("GEOG", &ServerConfig::geog),
    text("BUMMERMSG", &ServerConfig::bummer_msg),
    line("LANGUAGE", language_line),
    number("TZ", &ServerConfig::tz),
    line("VIEWEXT", ext_line<EXT_VIEW>),
    line("BLOCKEXT", ext_line<EXT_BLOCK>),
    line("BLOCKREFEXT", ext_line<EXT_BLOCKREF>),
    line("IGNORE", ext_line<EXT_IGNORE>),
    line("IGNORE_PATT", ext_line<EXT_IGNORE_PATT>),
    line("DECODER", ext_line<EXT_DECODER>),
    text("ABSTRACT", &ServerConfig::abstract),
    line("VERONICAINDEX", veronica_line),
    number("CACHETIME", &ServerConfig::cache_time),
    line("AUTHSCRIPT", authscript_line),
    line("AUTHITEM", authitem_line),
    text("SERVERPW", &ServerConfig::server_pw),
    line("FILESEP", filesep_line),
    {"INCLUDE", Value::Reader, nullptr, nullptr, nullptr},
    line("AUXCONF", auxconf_line),
    line("MAXCONNECTIONS", limit_line<&ServerConfig::max_connections>),
    line("MAXPERCLIENT", limit_line<&ServerConfig::max_per_client>),
    line("BINDADDRESS", bind_address_line),
    text("TLSCERTIFICATE", &ServerConfig::tls_certificate),
    text("TLSKEY", &ServerConfig::tls_key),
    line("PROXYFROM", proxy_from_line),
    line("ANNOUNCEPORT", limit_line<&ServerConfig::announce_port>),
};

// The row of a keyword (case ignored), or nullptr for an unknown one.
const Keyword* find_keyword(const char* name) {
    // The pointer leads into the static table and stays valid while the program runs.
    for (const Keyword& k : kKeywords)
        if (strcasecmp(name, k.name) == 0) return &k;
    return nullptr;
}

}  // namespace

int GDCtokens(ServerConfig& config, const char* keyword, const char* value) {
    // Only this function accepts a null keyword; find_keyword hands its argument straight to
    // strcasecmp.
    const Keyword* k = keyword != nullptr ? find_keyword(keyword) : nullptr;
    if (k == nullptr) return 0;
    if (value == nullptr) value = "";
    switch (k->value) {
        case Value::Text:
            (config.*k->text).set(value);
            return 1;
        case Value::Number:
            // Text and Number rows overwrite, so the last line for a keyword wins. leading_number
            // has no way to refuse here; the reader has already had the value tested by
            // check_number.
            config.*k->number = leading_number(value);
            return 1;
        case Value::Line:
            return k->handler(config, value);
        case Value::Reader:
            // ConfigReader::apply handles INCLUDE before it calls this function, as only the
            // reader can open another file.
            return 0;
    }
    return 0;
}

// "pattern file" or "\"pattern\"Xfile" with any one separator character X.
bool GDCsplitAuxconf(const char* value, std::string& pattern, std::string& file) {
    if (*value == '"') {
        const char* close = std::strchr(value + 1, '"');
        // Something must follow the closing quote; this also keeps close + 2 within the string.
        if (close == nullptr || close[1] == '\0') return false;
        pattern.assign(value + 1, static_cast<size_t>(close - value - 1));
        // Skips the quote and one separator: "\"a b\" f" gives the pattern "a b" and the file "f".
        // With nothing after the separator the file is empty, which check_auxconf reports.
        file = close + 2;
        return true;
    }
    // Without quotes the first space ends the pattern, so later blanks belong to the file name.
    const char* space = std::strchr(value, ' ');
    if (space == nullptr) return false;
    pattern.assign(value, static_cast<size_t>(space - value));
    file = space + 1;
    return true;
}

KeywordValue GDCkeywordValue(const char* keyword) {
    const Keyword* k = find_keyword(keyword);
    if (k == nullptr) return KeywordValue::Unknown;
    // Translates the private Value into the public KeywordValue, which adds Unknown. A new kind
    // has to be added to both enums, here and in GDCtokens.
    switch (k->value) {
        case Value::Text:
            return KeywordValue::Text;
        case Value::Number:
            return KeywordValue::Number;
        case Value::Line:
            return KeywordValue::Line;
        case Value::Reader:
            return KeywordValue::Reader;
    }
    return KeywordValue::Unknown;
}

std::vector<std::string> GDCkeywordNames() {
    std::vector<std::string> names;
    for (const Keyword& k : kKeywords) names.push_back(k.name);
    return names;
}
