/*
 * Decides whether a user name and password match, using the system accounts, a passwd file below
 * the data directory, or the exit status of a script. Both account lookups end in the same crypt
 * comparison and return its 0 or 1 directly as their result. The passwd and shadow entries live in
 * static storage of the C library, so each is used before the next lookup overwrites it.
 */
#include "config/auth_checks.h"

#include <crypt.h>
#include <fcntl.h>
#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/constant_time.h"
#include "io/debug.h"
#include "io/file_stream.h"
#include "io/globals.h"
#include "io/openers.h"
#include "io/process_stream.h"
#include "io/text.h"

namespace {

constexpr char kTreePasswd[] = "/etc/passwd";  // below the data directory

// An empty hash counts as locked, so an account without a password cannot be entered with any
// password.
bool locked_or_empty(const char* hash) {
    return hash == nullptr || hash[0] == '\0' || hash[0] == '!' || hash[0] == '*';
}

// The stored hash of a system account: its shadow entry when the password entry says "x".
// nullptr when the shadow entry cannot be read.
const char* system_hash(const struct passwd& pw) {
    if (std::strcmp(pw.pw_passwd, "x") != 0) return pw.pw_passwd;
    struct spwd* sp = getspnam(pw.pw_name);
    return sp != nullptr ? sp->sp_pwdp : nullptr;
}

}  // namespace

int AUTHunix_checkuser(const char* stored_hash, const char* password) {
    if (locked_or_empty(stored_hash) || password == nullptr) return 1;
    // Zeroed by make_unique, as crypt_r needs before its first use, and on the heap because the
    // struct is large.
    auto data = std::make_unique<struct crypt_data>();
    // The stored hash doubles as the setting: crypt_r takes method and salt from its start. A
    // failure may come back as null or as a string starting with "*".
    const char* result = crypt_r(password, stored_hash, data.get());
    if (result == nullptr || result[0] == '*') return 1;
    size_t n = std::strlen(stored_hash);
    // Equal lengths are needed first, since the comparison reads n bytes of both strings.
    if (std::strlen(result) != n) return 1;
    return equal_in_constant_time(result, stored_hash, n) ? 0 : 1;
}

int AUTHunix(const AuthMethod&, const char* user, const char* password, const char*, const char*) {
    if (user == nullptr) return AUTHRES_NOUSER;
    struct passwd* pw = getpwnam(user);
    if (pw == nullptr) return AUTHRES_NOUSER;
    const char* hash = system_hash(*pw);
    if (hash == nullptr) return AUTHRES_SYSERR;
    return AUTHunix_checkuser(hash, password);
}

int AUTHunixfile(const AuthMethod&, const char* user, const char* password, const char*,
                 const char*) {
    Debugf("Trying to authenticate %s\n", printable_text(user != nullptr ? user : "").c_str());
    std::string path = std::string(Data_Dir) + kTreePasswd;
    FilePtr file = ufopen(path.c_str(), "r");
    if (!file) {
        Debugf("Couldn't open etc/passwd\n");
        return AUTHRES_SYSERR;
    }
    // Probes for one readable entry, so an empty or malformed file is a system error rather than
    // an unknown user. The rewind below lets the search see that first entry too.
    if (fgetpwent(file.get()) == nullptr) {
        Debugf("fgetpwent failed...");
        return AUTHRES_SYSERR;
    }
    if (user == nullptr) return AUTHRES_NOUSER;
    std::rewind(file.get());
    while (struct passwd* pw = fgetpwent(file.get())) {
        if (std::strcmp(pw->pw_name, user) == 0) return AUTHunix_checkuser(pw->pw_passwd, password);
    }
    return AUTHRES_NOUSER;
}

int AUTHscript(const AuthMethod& method, const char* user, const char* password,
               const char* hostname, const char* ipaddr) {
    setenv("GOPHER_USER", user != nullptr ? user : "", 1);
    setenv("GOPHER_PW", password != nullptr ? password : "", 1);
    setenv("GOPHER_HOST", hostname != nullptr ? hostname : "", 1);
    setenv("GOPHER_IP", ipaddr != nullptr ? ipaddr : "", 1);
    UniqueFd null_in = uopen("/dev/null", O_RDONLY);
    FileStreamPtr script = FIOopenCmdline(method.script.c_str(), "r", null_in.get());
    // The script got its copy of the environment when it started; removing the password here keeps
    // it from later child processes.
    unsetenv("GOPHER_PW");
    if (!script) return AUTHRES_SYSERR;
    char discard[512];
    // Reads the output to its end so the script cannot block on a full pipe before its exit status
    // is collected.
    while (script->readbuf(discard, sizeof discard) > 0) {
    }
    switch (FIOclose(std::move(script))) {
        case 0:
            return AUTHRES_OK;
        case 2:
            return 2;
        case 3:
            return AUTHRES_NOUSER;
        default:
            return AUTHRES_BADPW;
    }
}
