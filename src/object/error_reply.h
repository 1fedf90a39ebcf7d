// The server's error reply: how every refusal and failure reaches the client, as a Gopher+
// error block or as a plain error item line, followed by the final line; the connection is
// closed afterwards.
#pragma once

#include <string>
#include <vector>

class ServerConfig;

constexpr int kErrorLineMax = 256;  // one reply line is built in at most 256 bytes

// The two too-busy replies most requests get, three dots and two as clients have always seen
// them (documents have texts of their own).
constexpr const char* kBusyNow = "Sorry, too busy now...";
constexpr const char* kBusyRightNow = "Sorry, too busy right now..";

// Sends the error reply on sock and closes sock. code is the Gopher+ error number (1 for a
// failure, 2 for a protected item); message may be null ("Unspecified error"); further may be
// null (no further lines). A message with line feeds and no further lines is split at them.
// Trailing TAB, CR and LF are dropped from the message first. The form follows IsGplus. When
// the first line cannot be written, "Client went away!" is logged and the process ends (-1).
void GplusError(int sock, int code, const char* message, const std::vector<std::string>* further);

// GplusError(sock, 1, message, none).
void Abortoutput(int sock, const char* message);

// Sends the configured refusal text for a denied host as the error reply; logs "Denied access
// for PATH" when logged_path is given.
void refuse_host(int sock, const char* logged_path);

// A right of the client host: GDCCanBrowse, GDCCanRead, GDCCanSearch or GDCCanFTP.
using AccessCheck = int (*)(const ServerConfig& config, const char* hostname, const char* ipaddr,
                            int nprocs);

// Whether the client (CurrentPeerName, CurrentPeerIP, with NUMmenuds server processes) holds
// the right; so it does while no configuration is loaded. When it does not, the error reply
// is sent on sock and false returned: the configured refusal text for a denied host (logged as
// "Denied access for PATH" when logged_path is given), busy when too many processes run.
[[nodiscard]] bool client_may(AccessCheck check, int sock, const char* busy,
                              const char* logged_path);
