// The answers of a Gopher+ ASK form, kept for the script that reads them.
#pragma once

#include "io/request_cmd.h"
#include "io/unique_fd.h"

// A temporary file in the system's temporary directory ($TMPDIR, else /tmp), removed from
// its directory at once, holding each answer followed by a line feed, positioned at its
// start. Close-on-exec (the file goes to a script as its standard input through dup2).
// An invalid descriptor when the file cannot be made or written.
UniqueFd ASKwrite(const RequestCmd& cmd);
