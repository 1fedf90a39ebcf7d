// Error reports: to the system log at error priority and to the transfer log.
#pragma once

#include <string>

constexpr int kErrMessageMax = 256;  // an error report holds at most 255 characters
constexpr int kSysErrMax = 200;      // the system error text holds at most 199 characters

// (Re)opens the system log connection as "menud", with the process id, on the daemon
// facility, passing priorities from emergency to informational.
void err_init();

// A report without the system error text; the process ends with status 1.
[[noreturn]] void err_quit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A report followed by a space and sys_err_str(); the process ends with status 1.
[[noreturn]] void err_sys(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// As err_sys, but returns to the caller.
void err_ret(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// As err_sys, but the process aborts (so that a core image may be written).
[[noreturn]] void err_dump(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The text for the current errno: "" for 0, "(description)" for a known error number,
// "(errno = N)" otherwise.
std::string sys_err_str();
// The same for a given error number.
std::string sys_err_str(int errnum);
