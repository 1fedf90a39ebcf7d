// Streams over child programs: the one place where the server starts a program, always
// through vfork and exec with an argument vector, never a shell; and the waits for their end.
#pragma once

#include <string>
#include <vector>

#include "io/file_stream.h"

// Starts `program` with argv (argv[0] included) through vfork and exec, never a shell. A path
// beginning with "/" runs as it stands; other names are searched in PATH. mode starting with
// "r": the stream reads the program's standard output; another non-empty mode: the stream
// writes to its standard input; nullptr or "": no pipe, fd is -1. When stdin_fd >= 0 and the
// stream does not write to the program, stdin_fd becomes the program's standard input.
// The program runs in a process group of its own (io/child_programs.h): reads of its output
// and waits for its end watch the client, the listener and the request's deadline; a read
// that one of them ends fails with -1 (errno ETIMEDOUT, ECONNRESET or ESHUTDOWN).
[[nodiscard]] FileStreamPtr FIOopenProcess(const char* program,
                                           const std::vector<std::string>& argv, const char* mode,
                                           int stdin_fd = -1);
// Runs in this process before each program starts: the layer that prepares the programs'
// environment sets what it leaves to the last moment (nullptr: nothing).
void FIOsetBeforeProgram(void (*hook)());
// FIOopenProcess of a command line split by FIOgetargv (a leading "|" is skipped).
[[nodiscard]] FileStreamPtr FIOopenCmdline(const char* cmdline, const char* mode,
                                           int stdin_fd = -1);
// Runs the program without pipes and waits for it; the result as FIOwaitpid.
[[nodiscard]] int FIOexecv(const char* program, const std::vector<std::string>& argv,
                           int stdin_fd = -1);
// Splits and runs a command line; -1 for nullptr, "" or a line beyond the limits.
[[nodiscard]] int FIOsystem(const char* cmdline, int stdin_fd = -1);

// Waits for the stream's program: its exit code, its signal number, 0 if stopped, each in
// the low four bits; -1 when no status can be collected. The wait watches the client, the
// listener and the request's deadline, and lasts at most limit_ms when that is >= 0; when
// one of them ends it, the group is stopped.
[[nodiscard]] int FIOwaitpid(FileStream& s, int limit_ms = -1);
