// The FTP gateway: "ftp:" selectors (FTP host "@" path) answered from an anonymous FTP
// server. A path ending in "/" is listed as a menu whose items lead back here; any other
// path is retrieved and passed on; a Gopher+ client may ask for the attributes of an entry.
#pragma once

#include "io/request_cmd.h"

constexpr int kFTPlistLineMax = 8192;     // a listing line holds at most 8191 bytes
constexpr int kFTPcopyChunk = 8192;       // a retrieval is copied in reads of this size
constexpr int kFTPlistItemsMax = 100000;  // entries of one remote listing in a menu

// Answers the selector after "ftp:" on sockfd: 0, or -1 when the selector has no "@", when
// the connection or login fails, or when an item-information path holds no "/". The client
// is answered either way, so callers need not read the result.
int GopherFTPgw(int sockfd, const char* sel, const RequestCmd& cmd);
// 1 when the remote file is fetched in image mode (TYPE I), 0 in text mode (TYPE A).
int IsBinaryType(const char* name);
