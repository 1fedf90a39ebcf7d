// The environment a decoder or script inherits: the request and the server in the manner of
// the Common Gateway Interface. Nothing secret (tickets, passwords) is ever put in it.
#pragma once

#include "io/request_cmd.h"

// Sets the variable name to value (nullptr: ""); nothing for a nullptr or unusable name.
void SetEnvironmentVariable(const char* name, const char* value);
// Sets GPLUS_CMD, CONTENT_TYPE, GUSER, SERVER_*, GATEWAY_INTERFACE, REQUEST_METHOD, PATH_*,
// SCRIPT_NAME, QUERY_STRING, REMOTE_* for the request and the view being served: taken now,
// put in the environment when a program is started (FIOsetBeforeProgram).
void SetScriptEnvironment(const RequestCmd& cmd, const char* view);
