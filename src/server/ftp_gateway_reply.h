// The FTP gateway ("ftp:" selectors): remote FTP directories and files.
#pragma once

#include "io/request_cmd.h"

// Logs "retrieved %s" with the whole selector and sends what the gateway fetched for `rest`
// (the selector after "ftp:"). Not built yet: answers with an error reply, logs nothing.
void ftp_gateway_reply(int sock, const char* rest, const RequestCmd& cmd);
