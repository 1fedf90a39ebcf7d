// The transfer log: one line per served request and a few other events.
#pragma once

#include <ctime>
#include <string>

// Where transfer-log lines go: kLogNone, kLogSyslog, or an open descriptor of the log file.
// The request's process sets it once from the configured log_file (LOGopen).
constexpr int kLogNone = -1;
constexpr int kLogSyslog = -2;
extern int LOGFileDesc;

// Room for the parts of a log line; longer texts are cut, the line always ends in "\n".
constexpr int kLogMessageMax = 512;  // the formatted message, 511 characters
constexpr int kLogWhoMax = 255;      // the who field, 254 characters
constexpr int kLogLineMax = 800;     // the whole line: at most 799 characters with its "\n"

// Writes one transfer-log entry with the printf-style message. sock is the connection the
// message is about (not used). Nothing happens while LOGFileDesc is kLogNone.
void LOGGopher(int sock, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Every message and who field is written through printable_text.

// The destination for a configured log_file: "" gives kLogNone, "syslog" in any case gives
// kLogSyslog, any other name is opened for appending (created 0644, close-on-exec, never
// through a symbolic link).
struct LogDestination {
    int desc = kLogNone;  // the value for LOGFileDesc
    bool failed = false;  // a log file was named and could not be opened (errno tells why)
};
LogDestination LOGopen(const char* log_file);
// True when log_file names a file whose last component is a symbolic link (the server refuses
// to start with it).
bool LOGpathIsLink(const char* log_file);

// The who field: CurrentUser "@" CurrentPeerName when a user name was sent, else
// CurrentPeerName (cut to kLogWhoMax - 1 characters).
std::string LOGwho();
// The file line for a message at time `now` from process `pid`:
// "%s %d %s : %s\n" with the ctime text (without its line end), pid, who and message.
std::string LOGline(time_t now, int pid, const std::string& message);

// Where system-log entries go; the default passes the text to syslog(3) as data. A different
// sink (for example to look at the entries) receives the priority and the finished text.
using SyslogSink = void (*)(int priority, const char* text);
void LOGsetSyslogSink(SyslogSink sink);  // nullptr restores syslog(3)
void LOGsyslog(int priority, const char* text);
