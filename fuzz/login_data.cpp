// The login answers of a request (its first two data lines: user name and password) into the
// password check of the tree's password file. Only the one known pair is accepted; any other
// answer is a wrong password or an unknown user, never a failure of the system.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "config/auth_tables.h"
#include "fuzz_check.h"
#include "io/byte_source.h"
#include "io/globals.h"
#include "io/request_cmd.h"

namespace {

// A data tree whose etc/passwd holds "ann" with the password "pw" and "bob" with "secret"
// (MD5 hashes: cheap to check, and unlike DES they see every byte of the password).
char tree[] = "/tmp/menud-fuzz-login-XXXXXX";

void remove_tree() {
    std::string dir = tree;
    std::remove((dir + "/etc/passwd").c_str());
    rmdir((dir + "/etc").c_str());
    rmdir(dir.c_str());
}

void make_tree_once() {
    static bool made = false;
    if (made) return;
    made = true;
    char* dir = tree;
    check(mkdtemp(dir) != nullptr);
    std::string etc = std::string(dir) + "/etc";
    check(mkdir(etc.c_str(), 0755) == 0);
    FILE* f = std::fopen((etc + "/passwd").c_str(), "w");
    check(f != nullptr);
    std::fputs(
        "ann:$1$annsalt$LuxVGuou3LZxrklOnGsZS.:1000:1000::/:/bin/sh\n"
        "bob:$1$salt$ez2vlPGdaLYkJam5pWs/Y1:1001:1001::/:/bin/sh\n",
        f);
    std::fclose(f);
    std::snprintf(Data_Dir, sizeof Data_Dir, "%s", dir);
    std::atexit(remove_tree);
}

bool is(const char* s, const char* want) {
    return s != nullptr && std::strcmp(s, want) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    make_tree_once();
    static const AuthMethodTable table = AUTHAnew(5);
    BufferSource src(std::string_view(reinterpret_cast<const char*>(data), size));
    RequestCmd cmd;
    if (CMDfromSource(cmd, src) == kCMDnoLine) return 0;
    const char* user = cmd.ask_line(0);
    const char* password = cmd.ask_line(1);
    int result = AUTHAvalidate(table, "unixfile", user, password, "localhost", "127.0.0.1");
    bool known =
        (is(user, "ann") && is(password, "pw")) || (is(user, "bob") && is(password, "secret"));
    check((result == AUTHRES_OK) == known);
    check(result == AUTHRES_OK || result == AUTHRES_BADPW || result == AUTHRES_NOUSER);
    check((result == AUTHRES_NOUSER) == !(is(user, "ann") || is(user, "bob")));
    return 0;
}
