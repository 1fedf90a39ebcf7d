// FtpSession: one control connection to an anonymous FTP server (port 21), its replies and
// its active-mode data connection. While it works it talks to the Gopher client directly:
// the text of multi-line replies becomes information lines of the menu being sent, and an
// error reply becomes error lines, after which the request ends.
#pragma once

#include <netinet/in.h>

#include <memory>

#include "io/file_stream.h"

// Server kinds, from the greeting and the SYST reply; they choose the listing command, the
// way directories are entered and the listing parser. No kind has the value 4.
constexpr int FTPKIND_NONE = 0;
constexpr int FTPKIND_VMS = 1;
constexpr int FTPKIND_NOVELL = 2;
constexpr int FTPKIND_UNIX = 3;
constexpr int FTPKIND_WINNT = 5;
constexpr int FTPKIND_MACOS = 6;
constexpr int FTPKIND_VM = 7;
constexpr int FTPKIND_UNIX_PLAIN = 8;
constexpr int FTPKIND_V4105 = 9;
constexpr int FTPKIND_OS2 = 10;

constexpr int kFTPport = 21;           // the gateway always dials the FTP port
constexpr int kFTPreplyMax = 256;      // one reply line is read into 256 bytes
constexpr int kFTPcommandMax = 512;    // a command line holds at most 511 characters
constexpr int kFTPcomponentMax = 255;  // characters of one path component sent to CWD

struct FtpSession {
    FtpSession() = default;
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    int ctlfd = -1;   // the control connection; -1 when none
    int datafd = -1;  // the current data connection; -1 when none
    int kind = FTPKIND_NONE;
    FileStreamPtr ctl;              // buffered reads of the control connection
    FileStreamPtr data;             // buffered reads of the data connection
    struct sockaddr_in local = {};  // this end of the control connection (named by PORT)
    struct sockaddr_in peer = {};   // the server's end: the only address data may come from
    bool quitting = false;          // QUIT was sent: its failure must not send it again
    bool syst_refused = false;      // SYST was refused before the login (530)
    bool reply_pending = false;     // the data command's final reply is still to come
};

// Process-wide state of the one gateway request a serving process handles.
extern int Gsockfd;       // the Gopher client; -1 once a write to it failed
extern int GFTPplus;      // the client made a Gopher+ request
extern int SentGPHeader;  // the Gopher+ reply header has gone out
extern int GETDIR;        // the request lists a directory: information lines are passed on

// Waits until fd is ready for events: until the request's deadline when there is one, else
// as long as it takes. 0 ready, -1 the deadline passed.
[[nodiscard]] int FTPwait(int fd, short events);
// The Gopher+ reply header (n as GSsendHeader takes it) for a Gopher+ client, once.
void FTPheaderFirst(long long n);

// A session connected to port 21 of host, greeted and classified; nullptr when the host is
// absent or empty or the connection fails (the client then has the error line).
std::unique_ptr<FtpSession> FTPnew(const char* host);
// Closes the data connection, sends QUIT and closes the control connection; frees the record.
void FTPdestroy(std::unique_ptr<FtpSession> ftp);
// 1 connected and greeted, 0 failed.
[[nodiscard]] int FTPconnect(FtpSession& ftp, const char* host);
// Sets kind from the SYST reply while it is still FTPKIND_NONE.
void FTPfindType(FtpSession& ftp);
// 0 sent, 1 the write failed.
[[nodiscard]] int FTPsend(FtpSession& ftp, const char* line);
// The reply code of one line read into buf (cut to size - 1 bytes, line end removed), or -1.
[[nodiscard]] int FTPgetReplyline(FtpSession& ftp, char* buf, int size);
// One line of outside input into buf (at most size - 1 bytes; NUL bytes become spaces, the
// line end goes): the bytes stored, 0 at the end, -1 on error. The rest of a longer line is
// read and dropped, and *cut (when given) says so.
[[nodiscard]] int FTPreadLine(ByteSource& src, char* buf, int size, bool* cut);
// The code of the reply's last line (left in buf), or -1. A code above maxok, or a control
// connection that fails, ends the request (error lines, terminator, QUIT, exit -1).
[[nodiscard]] int FTPgetReply(FtpSession& ftp, int maxok, char* buf, int size);
// Sends the format filled with arg (at most 511 characters) and reads the reply: its code,
// or -1 when the command cannot be sent. When plain is given and differs from arg (arg is
// the quoted or "?" form of the name plain), a server that answers 550, 553 or 501 is asked
// once more with plain.
[[nodiscard]] int FTPcommand(FtpSession& ftp, const char* format, const char* arg, int maxok,
                             const char* plain = nullptr);
// 0, or -1 after an abort (the user name was refused).
[[nodiscard]] int FTPlogin(FtpSession& ftp, const char* user, const char* password);
void FTPbyebye(FtpSession& ftp);
// Opens a data connection for the command: negative on failure, else non-negative with the
// connection in datafd.
[[nodiscard]] int FTPopenData(FtpSession& ftp, const char* format, const char* arg, int maxok,
                              const char* plain = nullptr);
// Once the data connection of a transfer has ended: the code of the command's final reply
// (its last line left in buf), read without a word to the client; 0 when the command had
// its final reply at once, -1 when the control connection failed or the reply has no code.
[[nodiscard]] int FTPtransferReply(FtpSession& ftp, char* buf, int size);
// Bytes read from the data connection: 0 at its end, negative on error.
[[nodiscard]] int FTPread(FtpSession& ftp, char* buf, int size);
void FTPcloseData(FtpSession& ftp);
// Enters dir (or, as FTPcommand, plain), or else the nearest parent that can be entered and
// then ends the request.
void FTPchdir(FtpSession& ftp, const char* dir, const char* plain = nullptr);
// Enters every directory of path (which begins with "/"); returns the last component as it is
// to be sent (empty when the path ends with "/"), and the component itself in plain_last.
std::string FTPwalkchdir(FtpSession& ftp, const char* path, std::string* plain_last = nullptr);
// Error and information lines to the client: 0, or -1 when the write failed.
[[nodiscard]] int FTPerrorMessage(const char* text);
[[nodiscard]] int FTPinfoMessage(const char* text);
// The terminator to the client, the data connection closed, QUIT, and the end of the
// process with status -1.
[[noreturn]] void FTPfail(FtpSession& ftp);
