// The listing parsers: one line of a remote LIST reply becomes one Gopher menu item that
// leads back to the gateway. Unix-like lines (with NetWare and Macintosh variants), VMS lines
// and OS/2 lines; and the type of a remote file guessed from its name.
#pragma once

#include <string>

#include "ftp/ftp_session.h"
#include "object/gopher_item.h"

constexpr int kVmsPrevLineMax = 64;  // a VMS name alone on its line keeps 63 characters

// A VMS file name that stood alone on its line, waiting for the line with its details.
extern std::string vmsprevline;

// The item for one listing line: the type character, or -1 when the line yields none. The
// item comes with host = the FTP host and path = the listed directory (no trailing "/", ""
// for the top); the parser sets type, title and path (and, for a Gopher+ client, the
// administrator, date and views). Unreadable lines may send error lines to the client.
[[nodiscard]] int GopherList(const FtpSession& ftp, const char* line, GopherItem& item);
[[nodiscard]] int ParseUnixList(const FtpSession& ftp, const char* line, int ncols,
                                GopherItem& item);
[[nodiscard]] int ParseVMSList(const FtpSession& ftp, const char* line, GopherItem& item);
int ParseOS2List(const FtpSession& ftp, const char* line, GopherItem& item);

// The type guess for a remote name; typebuf gets the type character and the cleaned name
// (a VMS name without its version, a directory without its "/", no listing marker).
char GopherType(const FtpSession& ftp, std::string name, std::string& typebuf);
char GopherFile(const FtpSession& ftp, std::string name, std::string& typebuf);
// Cleans a VMS name in place; the index of its last character afterwards (-1 when empty).
int Vaxinate(std::string& name);
// The size text of n bytes: "%dk" of the kilobytes, ".%dk" of tenths below 1024.
std::string FTPsizeText(long long n);
// Whether a name contains one of the names that mark a remote file as text.
bool FTPhasTextName(const char* name);
// Removes trailing white space.
void TrimEnd(std::string& line);
