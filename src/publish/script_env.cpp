#include "publish/script_env.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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

// The variables of the request, set in the environment when a program starts: a request
// that runs none (most of them) sets none, and the client's name is looked up only then.
std::vector<std::pair<const char*, std::string>> request_variables;

void set_request_variables() {
    for (const auto& [name, value] : request_variables) SetEnvironmentVariable(name, value.c_str());
    SetEnvironmentVariable("REMOTE_HOST", CurrentPeerLookup());
}

}  // namespace

void SetScriptEnvironment(const RequestCmd& cmd, const char* view) {
    // The ticket stays out of the environment: a program run for the request has no use for
    // it, and it must not reach logs or child processes.
    auto text = [](const char* v) { return std::string(v != nullptr ? v : ""); };
    request_variables = {
        {"GPLUS_CMD", text(cmd.command())},
        {"CONTENT_TYPE", text(view)},
        {"GUSER", text(cmd.user.value())},
        {"SERVER_SOFTWARE",
         strformat("%s/%d.%dpl%d", kServerName, kVersionMajor, kVersionMinor, kPatchLevel)},
        {"SERVER_NAME", Zehostname},
        {"SERVER_PORT", std::to_string(GopherPort)},
        {"SERVER_PROTOCOL", "gopher/1.0"},
        {"GATEWAY_INTERFACE", "CGI/1.0"},
        {"REQUEST_METHOD", "GET"},
        {"PATH_INFO", text(cmd.selector())},
        {"PATH_TRANSLATED", text(cmd.selector())},
        {"SCRIPT_NAME", text(CMDgetFile(cmd))},
        {"QUERY_STRING", text(cmd.search())},
        {"REMOTE_ADDR", CurrentPeerIP},
        {"REMOTE_USER", text(cmd.user.value())},
    };
    FIOsetBeforeProgram(set_request_variables);
}
