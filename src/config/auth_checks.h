// The password checks of the authentication methods: the system's accounts ("unix"), the
// password file inside the data tree ("unixfile"), and external scripts. A check only answers;
// it never changes the process's identity (the serving process takes on the user's identity
// after it has confined itself).
#pragma once

#include "config/auth_tables.h"

// The system's password database; a shadowed entry is read from the shadow database.
// AUTHRES_NOUSER without such a user, AUTHRES_SYSERR when its password cannot be read.
[[nodiscard]] int AUTHunix(const AuthMethod& method, const char* user, const char* password,
                           const char* hostname, const char* ipaddr);
// The data tree's "etc/passwd", in the format of the system's password file. AUTHRES_SYSERR
// when it cannot be opened or its first entry cannot be read, AUTHRES_NOUSER when no entry
// has that user name (letter case counts).
[[nodiscard]] int AUTHunixfile(const AuthMethod& method, const char* user, const char* password,
                               const char* hostname, const char* ipaddr);
// 0 when crypt(3), given the whole stored hash as its setting, turns the password into that
// hash (compared in constant time); 1 otherwise, and always for an empty or locked ("!",
// "*") hash.
[[nodiscard]] int AUTHunix_checkuser(const char* stored_hash, const char* password);
// Runs the method's command line (no shell) with GOPHER_USER, GOPHER_PW, GOPHER_HOST and
// GOPHER_IP in its environment, its standard input on /dev/null and its output discarded.
// Exit status 0, 2 and 3 are the results of those numbers, any other AUTHRES_BADPW; a script
// that cannot be started is AUTHRES_SYSERR. GOPHER_PW does not stay in the process's
// environment afterwards (later programs of the request must not see it).
[[nodiscard]] int AUTHscript(const AuthMethod& method, const char* user, const char* password,
                             const char* hostname, const char* ipaddr);
