// The answers to an ASK form that came with the request: kept in an unnamed temporary file
// (created in the system's temporary directory and unlinked at once, so no answer file ever
// lies in the data tree). A script run for the request reads them on its standard input.
#pragma once

#include "io/request_cmd.h"
#include "io/unique_fd.h"

// The open answer file of this request, or invalid for none. ASKfile (io/globals.h) holds
// the name it was created under, for the "answers came" checks and debug output.
extern UniqueFd ASKfd;

// Writes the request's ask_data, each element followed by a line feed, to a new temporary
// file (prefix "gdata"), then sets ASKfd and ASKfile. Call before chroot. 0, or -1 when the
// file cannot be made or written (nothing is set then).
[[nodiscard]] int ASKsaveAnswers(const RequestCmd& cmd);
// Forgets the answers: closes ASKfd (ASKfile keeps its name).
void ASKrelease();
