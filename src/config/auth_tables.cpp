/*
 * Decides whether a selector needs a login and hands the login to the right check. Configuration
 * lines fill two tables: AUTHAnew starts the method table with the built-in rows, AUTHAprocessLine
 * adds script rows, and AUTHITEMSprocessLine adds pairs of pattern and method name. A selector
 * goes through find_item to a method name, AUTHAlocate turns the name into a row, and AUTHvalidate
 * runs that row's check. Names are resolved only at lookup, so an AUTHITEM line may stand before
 * the AUTHSCRIPT line it refers to.
 */
#include "config/auth_tables.h"

#include <strings.h>

#include <cstring>

#include "config/auth_checks.h"
#include "io/debug.h"
#include "io/regex.h"
#include "io/strformat.h"

void AuthMethod::init() {
    kind = AUTH_NONE;
    name.init();
    validate = nullptr;
    ask = nullptr;
    script.init();
}

namespace {

struct BuiltinMethod {
    const char* name;
    AuthCheck validate;
};
constexpr BuiltinMethod kBuiltinMethods[] = {
    {"unix", AUTHunix},
    {"unixfile", AUTHunixfile},
};

// Splits "first rest" at the first space; false when there is none.
bool split_at_space(const char* text, std::string& first, std::string& rest) {
    if (text == nullptr) return false;
    // Only the first space divides: "unix ^/a b" gives "unix" and "^/a b". A text that ends at
    // that space, such as "unix ", still succeeds, with an empty rest.
    const char* space = std::strchr(text, ' ');
    if (space == nullptr) return false;
    first.assign(text, static_cast<size_t>(space - text));
    rest.assign(space + 1);
    return true;
}

}  // namespace

AuthMethodTable AUTHAnew(int capacity) {
    AuthMethodTable table(capacity);
    for (const BuiltinMethod& b : kBuiltinMethods) {
        AuthMethod m;
        m.kind = AUTH_BUILTIN;
        m.name.set(b.name);
        m.validate = b.validate;
        m.ask = AUTHgenericAsk;
        table.push(m);
    }
    return table;
}

int AUTHAprocessLine(AuthMethodTable& table, const char* text) {
    std::string name;
    std::string script;
    if (!split_at_space(text, name, script)) return 0;
    AuthMethod m;
    m.kind = AUTH_SCRIPT;
    m.name.set(name);
    m.script.set(script);
    m.ask = AUTHgenericAsk;
    // Appended without looking for the name. AUTHAlocate takes the first match, so in a table
    // begun by AUTHAnew a script called "unix" does not replace the built-in row.
    table.push(m);
    return 1;
}

const AuthMethod* AUTHAlocate(const AuthMethodTable& table, const char* name) {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < table.count(); i++) {
        if (strcasecmp(table[i].name.c_str(), name) == 0) return &table[i];
    }
    return nullptr;
}

int AUTHAvalidate(const AuthMethodTable& table, const char* methodname, const char* user,
                  const char* password, const char* hostname, const char* ipaddr) {
    const AuthMethod* m = AUTHAlocate(table, methodname);
    if (m == nullptr) return AUTHRES_BADPW;
    return AUTHvalidate(*m, user, password, hostname, ipaddr);
}

int AUTHvalidate(const AuthMethod& method, const char* user, const char* password,
                 const char* hostname, const char* ipaddr) {
    switch (method.kind) {
        case AUTH_BUILTIN:
            // A fresh AuthMethod has no check; without this test the next line would call through
            // a null pointer.
            if (method.validate == nullptr) return AUTHRES_BADPW;
            return method.validate(method, user, password, hostname, ipaddr);
        case AUTH_SCRIPT:
            // The result goes back unmapped, so a script's 2, which has no constant, can reach the
            // caller.
            return AUTHscript(method, user, password, hostname, ipaddr);
        default:
            return AUTHRES_BADPW;
    }
}

std::vector<std::string> AUTHgenericAsk(const char* selector, const char* defuser,
                                        const char* defpassword) {
    Debugf("Trying to do the generic ask block for %s\n", selector != nullptr ? selector : "");
    std::vector<std::string> lines;
    lines.push_back(selector != nullptr ? strformat("Note: The item %s is protected", selector)
                                        : std::string("Note: This item is protected"));
    lines.push_back(strformat("Ask: Your User Name:\t%s", defuser != nullptr ? defuser : ""));
    lines.push_back(
        strformat("AskP: Your Password:\t%s", defpassword != nullptr ? defpassword : ""));
    return lines;
}

void AUTHITEMSpush(ProtectedItems& items, const char* pattern, const char* method) {
    // Both arrays must grow together, since find_item's index into the patterns is used on the
    // methods.
    items.patterns.push(SharedPattern(pattern));
    items.methods.push(CountedString(method));
}

int AUTHITEMSprocessLine(ProtectedItems& items, const char* text) {
    std::string method;
    std::string pattern;
    if (!split_at_space(text, method, pattern)) return 0;
    AUTHITEMSpush(items, pattern.c_str(), method.c_str());
    return 1;
}

namespace {

// Index of the first pattern found in the selector, or -1.
int find_item(const ProtectedItems& items, const char* selector, bool trace) {
    if (selector == nullptr) return -1;
    // Rows are tried in the order they were added, and the first hit wins: with "^/a" before
    // "^/a/b", the selector "/a/b" gets the method of "^/a".
    for (int i = 0; i < items.patterns.count(); i++) {
        if (trace) Debugf("Trying %s\n", items.patterns[i].c_str());
        const SharedPattern& re = items.patterns[i];
        if (!re.compiled()) return -1;
        if (re.match(selector) == 1) return i;
    }
    return -1;
}

}  // namespace

const char* AUTHITEMSfindType(const ProtectedItems& items, const char* selector) {
    int i = find_item(items, selector, false);
    return i < 0 ? nullptr : items.methods[i].c_str();
}

const AuthMethod* AUTHITEMSfindAUTH(const ProtectedItems& items, const AuthMethodTable& table,
                                    const char* selector) {
    int i = find_item(items, selector, true);
    // nullptr also comes back when a pattern matched but its method name has no row;
    // AUTHITEMSfindType still returns the name then.
    return i < 0 ? nullptr : AUTHAlocate(table, items.methods[i].c_str());
}
