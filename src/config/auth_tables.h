// Authentication methods and protected items: which selectors need a login, which method
// checks it, and the Gopher+ ASK form that asks for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/counted_string.h"
#include "io/ptr_array.h"
#include "io/regex.h"

// Kinds of method.
constexpr int AUTH_NONE = 0;     // not set
constexpr int AUTH_BUILTIN = 1;  // checked by a function of the server
constexpr int AUTH_SCRIPT = 2;   // checked by an external program

// Results of a check. 2 is given only by scripts and read like AUTHRES_NOUSER.
constexpr int AUTHRES_OK = 0;
constexpr int AUTHRES_BADPW = 1;  // also: no check, or a method name that names no method
constexpr int AUTHRES_NOUSER = 3;
constexpr int AUTHRES_SYSERR = 4;  // the password data cannot be read

struct AuthMethod;
using AuthCheck = int (*)(const AuthMethod& method, const char* user, const char* password,
                          const char* hostname, const char* ipaddr);
// The lines of an ASK form.
using AuthAsk = std::vector<std::string> (*)(const char* selector, const char* defuser,
                                             const char* defpassword);

struct AuthMethod {
    int kind = AUTH_NONE;
    CountedString name;            // matched regardless of case
    AuthCheck validate = nullptr;  // the check of a built-in method
    AuthAsk ask = nullptr;         // builds the ASK form
    CountedString script;          // the command line of a script method

    // Back to a fresh method; the strings keep their buffers.
    void init();
};

using AuthMethodTable = PtrArray<AuthMethod>;

// A table holding the built-in methods "unix" and "unixfile".
AuthMethodTable AUTHAnew(int capacity);
// AUTHSCRIPT value "name command line": appends a script method; 0 when there is no space.
[[nodiscard]] int AUTHAprocessLine(AuthMethodTable& table, const char* text);
// The first method named `name` regardless of case, or nullptr.
const AuthMethod* AUTHAlocate(const AuthMethodTable& table, const char* name);

// The result of the named method's check; AUTHRES_BADPW when no method has that name.
[[nodiscard]] int AUTHAvalidate(const AuthMethodTable& table, const char* methodname,
                                const char* user, const char* password, const char* hostname,
                                const char* ipaddr);
// The result of one method's check.
[[nodiscard]] int AUTHvalidate(const AuthMethod& method, const char* user, const char* password,
                               const char* hostname, const char* ipaddr);

// The three lines of the login form: a note naming the selector, the user name question and
// the password question (not echoed), with the defaults given.
std::vector<std::string> AUTHgenericAsk(const char* selector, const char* defuser,
                                        const char* defpassword);

// Selector patterns (basic regular expressions, each kept compiled with its row) and the
// method guarding each, in step.
struct ProtectedItems {
    explicit ProtectedItems(int capacity = 5) : patterns(capacity), methods(capacity) {}
    PtrArray<SharedPattern> patterns;
    PtrArray<CountedString> methods;
};

void AUTHITEMSpush(ProtectedItems& items, const char* pattern, const char* method);
// AUTHITEM value "method pattern": appends the pair; 0 when there is no space.
[[nodiscard]] int AUTHITEMSprocessLine(ProtectedItems& items, const char* text);
// The method name of the first pattern found in the selector, or nullptr (also when a pattern
// does not compile: the search ends there). The text lives as long as the table.
const char* AUTHITEMSfindType(const ProtectedItems& items, const char* selector);
// The method record of the first pattern found in the selector, or nullptr.
const AuthMethod* AUTHITEMSfindAUTH(const ProtectedItems& items, const AuthMethodTable& table,
                                    const char* selector);
