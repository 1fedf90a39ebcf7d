#include "publish/script_env.h"

#include <cstdlib>

#include "io/globals.h"
#include "io/process_stream.h"
#include "io/sockets.h"
#include "io/strformat.h"
#include "io/version.h"

void SetEnvironmentVariable(const char* name, const char* value) {
    if (name == nullptr) return;
    // setenv refuses an empty name or one holding "="; the variable is then left alone.
    setenv(name, value != nullptr ? value : "", 1);
}

namespace {

// The client's name, looked up for a program only.
void set_remote_host() {
    SetEnvironmentVariable("REMOTE_HOST", CurrentPeerLookup());
}

}  // namespace

void SetScriptEnvironment(const RequestCmd& cmd, const char* view) {
    // The ticket stays out of the environment: a program run for the request has no use for
    // it, and it must not reach logs or child processes.
    SetEnvironmentVariable("GPLUS_CMD", cmd.command());
    SetEnvironmentVariable("CONTENT_TYPE", view);
    SetEnvironmentVariable("GUSER", cmd.user.value());
    SetEnvironmentVariable(
        "SERVER_SOFTWARE",
        strformat("%s/%d.%dpl%d", kServerName, kVersionMajor, kVersionMinor, kPatchLevel).c_str());
    SetEnvironmentVariable("SERVER_NAME", Zehostname.c_str());
    SetEnvironmentVariable("SERVER_PORT", strformat("%d", GopherPort).c_str());
    SetEnvironmentVariable("SERVER_PROTOCOL", "gopher/1.0");
    SetEnvironmentVariable("GATEWAY_INTERFACE", "CGI/1.0");
    SetEnvironmentVariable("REQUEST_METHOD", "GET");
    SetEnvironmentVariable("PATH_INFO", cmd.selector());
    SetEnvironmentVariable("PATH_TRANSLATED", cmd.selector());
    SetEnvironmentVariable("SCRIPT_NAME", CMDgetFile(cmd));
    SetEnvironmentVariable("QUERY_STRING", cmd.search());
    // REMOTE_HOST is set when a program starts: the lookup of the name is made only then.
    FIOsetBeforeProgram(set_remote_host);
    SetEnvironmentVariable("REMOTE_ADDR", CurrentPeerIP);
    SetEnvironmentVariable("REMOTE_USER", cmd.user.value());
}
