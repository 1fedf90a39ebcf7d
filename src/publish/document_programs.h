// Decoders and scripts: a document may be sent as the output of a decoder program (chosen
// by the ending of its name) or, when it is an executable "#!" file, as the output of running
// it. Programs always start through fork and exec with an argument vector, never a shell.
#pragma once

#include <sys/stat.h>

#include <string>

#include "io/file_stream.h"
#include "io/unique_fd.h"

constexpr int kCommandLineMax = 256;  // a decoder or script command line: 255 characters
constexpr int kFirstLineMax = 255;    // first bytes of a document looked at: 254

// The stream to read in place of the open file fd of the document at path (from the data
// root), or none to read the file itself; fd's read position is left as it was. A decoder
// runs as [program, path]; a script as [path, arguments split from EXECargs] in its own
// directory, its standard input the ASK answers (ASKfd) or an empty input. When refused is
// given it is set when the document is a script that must not run (its arguments fail the
// command-line check, or the command line is too long); the file must then not be sent as
// stored either. status, when given, is fd's (its mode tells whether the file may run).
[[nodiscard]] FileStreamPtr specialfile(int sock, int fd, const char* path, bool* refused = nullptr,
                                        const struct stat* status = nullptr);

// The decoder program for path, or "" for none (also for nullptr and "").
std::string iscompressed(const char* path);
// True when line begins with "#!".
bool isshellscript(const char* line);
// True when the open file has the owner-execute bit; false when its status cannot be read.
bool isexec(int fd);
// Ends the use of a document: releases the ASK answers of the request and closes the
// replacement stream (nullptr: none), waiting for its program. The program's result, or 0;
// the reply is complete by then, so callers need not read it.
int Specialclose(FileStreamPtr stream);

// An input that ends at once, for programs that get no answers: /dev/null when the process
// can open it (a chroot may have none), else the read end of a pipe nobody writes to.
[[nodiscard]] UniqueFd program_empty_input();

// The character check of a command line built with client words: true when it passes (no
// line feed, "!", "$", backslash or backquote anywhere; no "&()=;>?[]^{|}" outside quotes).
[[nodiscard]] bool GpopenAllowed(const char* command);
// Runs the command line (split into words, no shell) with its output to read (mode "r") or
// its input to write, after the character check. A refusal is logged as a possible security
// violation. None when refused or the program cannot be started.
[[nodiscard]] FileStreamPtr Gpopen(int sock, const char* command, const char* mode,
                                   int stdin_fd = -1);
