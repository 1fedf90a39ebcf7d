// The process-wide settings, read everywhere. Settings of the process are set at start-up;
// those marked "per request" are set by the request's life in the serving process.
// (`Config` lives with the configuration; `Gfio` with the network line I/O.)
#pragma once

#include <sys/types.h>

#include <string>

#include "io/counted_string.h"

constexpr int kDataDirMax = 256;   // Data_Dir holds at most 255 characters
constexpr int kPeerNameMax = 256;  // CurrentPeerName
constexpr int kPeerIPMax = 46;     // CurrentPeerIP, IPv4 or IPv6 text

// Process settings.
extern char Data_Dir[kDataDirMax];  // the data directory, initially "/home/ftp"
extern int GopherPort;              // 70
extern int dochroot;                // 1: chroot to Data_Dir; 0: confining openers
extern int RunFromInetd;            // 0
extern int DEBUG;                   // 0
extern double maxload;              // 0.0: no load limit
extern int RunLS;                   // listing mode
extern int RunServer;               // server mode
extern CountedString Gdefusername;  // the -u user, or none
extern uid_t Guid;
extern gid_t Ggid;
extern std::string Zehostname;  // host name announced in menus
extern std::string pname;       // program name

// Per request.
extern char CurrentPeerName[kPeerNameMax];
extern char CurrentPeerIP[kPeerIPMax];
extern CountedString CurrentUser;  // user name sent with the ticket prefix, or none
extern int IsGplus;                // the request was Gopher+
extern CountedString Gticket;      // "*user ticket " to send back, or none
extern CountedString ASKfile;      // where the ASK answers of this request are, or none
extern int EXECflag;               // running an "exec:" selector
extern CountedString EXECargs;     // its arguments, or none
extern int NUMmenuds;              // running server processes, -1 when not counted
