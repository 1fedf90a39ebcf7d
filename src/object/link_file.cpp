#include "object/link_file.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

#include "io/debug.h"
#include "io/globals.h"
#include "io/regex.h"
#include "io/text.h"
#include "object/item_url.h"
#include "object/wire_text.h"

namespace {

// What one entry has seen so far.
struct EntryState {
    int given = 0;               // GIVEN_* fields the entry set (GIVEN_PATH: it has a Path)
    bool deny_on_match = false;  // "Domaindef=no": plain rules deny the clients they match
    bool evaluated = false;      // a domain rule of this entry was evaluated
    bool hidden = false;         // the outcome of the last rule evaluated
    bool has_path() const { return (given & GIVEN_PATH) != 0; }
    bool admitted() const { return evaluated && !hidden; }
};

// The arguments every key handler needs.
struct LinkReader {
    GopherItem& gs;
    const char* host;
    int port;
    const char* dir;
    const char* client;
    EntryState state;
};

enum class Next { kLine, kEnd };

bool ends_with_nocase(const char* name, const char* pattern) {
    size_t n = std::strlen(name);
    size_t p = std::strlen(pattern);
    return p <= n && strcasecmp(name + n - p, pattern) == 0;
}

// "./x" or "~/x": the item x of the directory being listed, as "." and its path.
std::string relative_selector(const char* dir, const char* value) {
    std::string_view d = dir != nullptr ? dir : "";
    bool dir_slash = !d.empty() && d.back() == '/';
    return "." + std::string(d) + (dir_slash ? value + 2 : value + 1);
}

void set_type(LinkReader& r, const char* value) {
    r.gs.type = value[0];
    if (value[0] != '\0' && value[1] == '+') r.gs.plus = 1;
    if (value[0] != '\0' && value[1] == '?') r.gs.ask = 1;
    r.state.given |= GIVEN_TYPE;
}

void set_path(LinkReader& r, const char* value) {
    if (begins_with(value, "~/") || begins_with(value, "./")) {
        r.gs.path.set(relative_selector(r.dir, value));
        r.gs.host.set(r.host);
    } else {
        r.gs.path.set(value);
    }
    r.state.given |= GIVEN_PATH;
}

void set_host(LinkReader& r, const char* value) {
    r.gs.host.set(std::strcmp(value, "+") == 0 ? r.host : value);
    r.state.given |= GIVEN_HOST;
}

void set_port(LinkReader& r, const char* value) {
    r.gs.port = std::strcmp(value, "+") == 0 ? r.port : leading_number(value);
    r.state.given |= GIVEN_PORT;
}

void set_domain_default(LinkReader& r, const char* value) {
    Debugf("Default Domain is %s\n", value);
    r.state.deny_on_match = strcasecmp(value, "no") == 0;
}

// A Domain= (pattern false) or Domain_pat= (pattern true) rule. The rules are tried in order
// until one admits the client; a rule after that ends the entry unread.
Next domain_rule(LinkReader& r, const char* value, bool pattern) {
    if (r.state.admitted()) return Next::kEnd;
    bool deny = r.state.deny_on_match;
    if (value[0] == '!') {
        deny = true;
        value++;
    }
    const char* client = r.client != nullptr ? r.client : "";
    bool match;
    if (pattern) {
        SharedPattern re(value);
        if (!re.compiled()) return Next::kEnd;
        match = re.match(client) == 1;
    } else {
        match = ends_with_nocase(client, value);
    }
    r.state.evaluated = true;
    r.state.hidden = match ? deny : !deny;
    return Next::kLine;
}

// Applies a key line; kEnd when the line ends the entry, which it does for a line without a
// known key and for a domain rule after the client was admitted.
Next apply_line(LinkReader& r, const char* line) {
    struct Key {
        const char* name;
        void (*apply)(LinkReader&, const char*);
    };
    static const Key kKeys[] = {
        {"Type=", set_type},
        {"Name=",
         [](LinkReader& e, const char* v) {
             e.gs.title.set(v);
             e.state.given |= GIVEN_TITLE;
         }},
        {"Path=", set_path},
        {"Host=", set_host},
        {"Port=", set_port},
        {"Numb=", [](LinkReader& e, const char* v) { e.gs.num = leading_number(v); }},
        {"Abstract=", [](LinkReader& e, const char* v) { GSsetAbstract(e.gs, v); }},
        {"Admin=", [](LinkReader& e, const char* v) { GSsetAdmin(e.gs, v); }},
        {"URL=",
         [](LinkReader& e, const char* v) {
             e.state.given = GSfromURL(e.gs, v, e.host, e.port, e.state.given);
         }},
        {"Domaindef=", set_domain_default},
        {"TTL=", [](LinkReader& e, const char* v) { e.gs.ttl = leading_number(v); }},
    };
    for (const Key& key : kKeys) {
        if (const char* value = after_prefix(line, key.name)) {
            key.apply(r, value);
            return Next::kLine;
        }
    }
    if (const char* rule = after_prefix(line, "Domain=")) return domain_rule(r, rule, false);
    if (const char* rule = after_prefix(line, "Domain_pat=")) return domain_rule(r, rule, true);
    return Next::kEnd;
}

int entry_result(const EntryState& state, bool ended) {
    if (state.hidden) return -1;
    if (ended) return state.has_path() ? 0 : -2;
    return state.has_path() ? 1 : -1;
}

}  // namespace

int GSfromLink(GopherItem& gs, ByteSource& file, const char* host, int port, const char* dir,
               const char* client, LinkEntryNotes* notes) {
    Debugf("GSfromLink...\n");
    LinkReader r{gs, host, port, dir, client, EntryState{}};
    bool ended = false;
    char line[kLinkLineMax];
    for (;;) {
        // A read error counts as the end of the file.
        if (file.readline(line, sizeof line) <= 0) {
            ended = true;
            break;
        }
        if (line[0] == '#') {
            if (r.state.has_path()) break;
            continue;
        }
        ZapCRLF(line);
        if (apply_line(r, line) == Next::kEnd) break;
    }
    Debugf("Done with this link item\n");
    if (notes != nullptr) {
        notes->domain_evaluated = r.state.evaluated ? 1 : notes->domain_evaluated;
        notes->hidden = r.state.hidden ? 1 : 0;
        notes->ended = ended ? 1 : 0;
    }
    return entry_result(r.state, ended);
}

int GDfromLink(GopherMenu& gd, ByteSource& file, const char* host, int port, const char* dir,
               const char* client) {
    GopherItem gs;
    int evaluated = 0;
    for (;;) {
        LinkEntryNotes notes;
        int rc = GSfromLink(gs, file, host, port, dir, client, &notes);
        evaluated |= notes.domain_evaluated;
        if (rc == -2) break;
        if (rc == -1) {
            // A hidden entry leaves nothing behind for the next one. Lines before a Path
            // (an entry cut by an empty line) stay and join the entry that follows.
            if (notes.hidden) gs.init();
            if (notes.ended) break;
            continue;
        }
        const char* sel = gs.path.value();
        if (sel != nullptr && sel[0] == '.')
            GDaddGSmerge(gd, gs);
        else
            GDaddGS(gd, gs);
        if (rc == 0) break;
        gs.init();
    }
    return evaluated;
}
