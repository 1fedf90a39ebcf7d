// The list of the process-wide settings, one MENUD_GLOBAL(type, name, initial value) each.
// Their declarations (io/globals.h), their definitions (io/globals.cpp) and the tests' guard
// that saves and restores every one of them are made from this list, so a setting added here
// is in all three and one added anywhere else is in none. Each includer defines MENUD_GLOBAL
// first; there is no include guard on purpose.

// Process settings, set at start-up.
MENUD_GLOBAL(char[kDataDirMax], Data_Dir, "/home/ftp")  // the data directory
MENUD_GLOBAL(int, GopherPort, 70)
MENUD_GLOBAL(int, dochroot, 1)  // 1: chroot to Data_Dir; 0: confining openers
MENUD_GLOBAL(int, RunFromInetd, 0)
MENUD_GLOBAL(int, DEBUG, 0)
MENUD_GLOBAL(double, maxload, 0.0)             // 0.0: no load limit
MENUD_GLOBAL(int, RunLS, 0)                    // listing mode
MENUD_GLOBAL(int, RunServer, 1)                // server mode
MENUD_GLOBAL(CountedString, Gdefusername, {})  // the -u user, or none
MENUD_GLOBAL(uid_t, Guid, 0)
MENUD_GLOBAL(gid_t, Ggid, 0)
MENUD_GLOBAL(std::string, Zehostname, {})  // host name announced in menus
MENUD_GLOBAL(std::string, pname, {})       // program name

// Per request, set by the request's life in the serving process.
// The client's name and address. Until CurrentPeerLookup (io/sockets.h) makes the lookup the
// request's address is waiting for (CurrentPeerNamePending), CurrentPeerName holds the address.
MENUD_GLOBAL(char[kPeerNameMax], CurrentPeerName, "")
MENUD_GLOBAL(char[kPeerIPMax], CurrentPeerIP, "")
MENUD_GLOBAL(struct sockaddr_storage, CurrentPeerAddress, {})
MENUD_GLOBAL(int, CurrentPeerNamePending, 0)
MENUD_GLOBAL(CountedString, CurrentUser, {})  // user name sent with the ticket prefix, or none
MENUD_GLOBAL(int, IsGplus, 0)                 // the request was Gopher+
MENUD_GLOBAL(CountedString, Gticket, {})      // "*user ticket " to send back, or none
MENUD_GLOBAL(CountedString, ASKfile, {})      // where the ASK answers of this request are, or none
MENUD_GLOBAL(int, EXECflag, 0)                // running an "exec:" selector
MENUD_GLOBAL(CountedString, EXECargs, {})     // its arguments, or none
MENUD_GLOBAL(int, NUMmenuds, -1)              // running server processes, -1 when not counted
