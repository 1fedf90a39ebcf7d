// Item information of the FTP gateway's items ("ftp:" selectors).
#pragma once

#include "io/request_cmd.h"

// Answers the "!" request for an FTP item; `rest` is the selector after "ftp:". Not built yet
// (the gateway does not exist): answers with an error reply.
void ftp_item_info(int sock, const char* rest, const RequestCmd& cmd);
