// The texts of the FTP dialogue, without any connection: reply codes and continuation lines,
// the server kind a greeting or a SYST reply names, the PORT command and the path
// components of a walk as they are sent.
#pragma once

#include <netinet/in.h>

#include <string>
#include <string_view>
#include <vector>

// The decimal number at the start of a reply line after leading white space; 0 when no digit
// follows (a number beyond 999999 counts as 999999).
int FTPreplyCode(const char* line);
// Whether a line is not the last of its reply: it is empty, begins with three digits and a
// "-", or begins with white space.
bool FTPisContinuation(const char* line);
// Whether line ends the reply whose first line was first: a reply opened by "ddd-" ends at a
// line that begins with the same three digits and a space (or nothing more); any other reply
// ends at the first line that is no continuation.
bool FTPendsReply(const char* first, const char* line);
// The kind the greeting's last line names, or FTPKIND_NONE.
int FTPkindFromBanner(const char* line);
// The kind a 215 SYST reply line names (the text after its first four characters), or
// FTPKIND_NONE.
int FTPkindFromSyst(const char* line);
// "PORT h1,h2,h3,h4,p1,p2" for the address and port (network order in addr).
std::string FTPportCommand(const struct sockaddr_in& addr);
// One path component as CWD or RETR receives it: "?" for characters with the high bit set
// and for spaces when it holds "?", "*" or such a character; else inside double quotes when
// it holds a space; else unchanged. At most 255 characters of it are used.
std::string FTPwalkComponent(std::string_view component);
// A path (beginning with "/") cut at each "/": the directories to enter, then the last
// component (empty when the path ends with "/").
struct FtpWalk {
    std::vector<std::string> dirs;
    std::string last;
};
FtpWalk FTPsplitWalk(std::string_view path);
// The path with every character that has the high bit set replaced by "?", inside double
// quotes when it holds a space: how a whole path is sent to servers that take one.
std::string FTPwholePath(std::string& path);
// Whether the text may go into a command line: no CR, LF or NUL in it.
bool FTPsafeArgument(std::string_view text);
// The text as a message line: tabs, CR, LF and NUL become spaces, a final line end goes.
std::string FTPmessageText(std::string_view text);
