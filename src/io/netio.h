// Network line I/O: all reads from the client go through one buffered stream per process,
// Gfio; writes go straight to the descriptor.
#pragma once

#include "io/client_deadline.h"
#include "io/file_stream.h"

extern FileStreamPtr Gfio;  // the network read stream, or none
extern int Oldsockfd;       // the connection Gfio is the stream of, -1 at first

// The network stream over fd; switching to another descriptor drops what was buffered for the
// previous one. nullptr if no stream could be made.
FileStream* CheckGfio(int fd);
// Makes the network stream of the connection fd read from read_fd: under inetd the request
// comes on standard input, which is the socket of standard output, a file open for both, or
// the read end of a pipe beside a write end.
void SetGfioSource(int fd, int read_fd);

// One line (line feed kept) of at most max - 1 bytes; results as ByteSource::readline.
[[nodiscard]] int readline(int fd, char* buf, int max);
// As readline, ending at zapchar, which becomes the NUL.
[[nodiscard]] int readtoken(int fd, char* buf, int max, char zapchar);
// n bytes unless the input ends; 0 at the end; negative on error.
[[nodiscard]] int readrecvbuf(int fd, char* buf, int n);
// Writes all n bytes: n, or the failing write's result (0 or negative).
[[nodiscard]] int writen(int fd, const void* buf, int n);
// writen for a part of the reply that another write follows at once: a socket may hold its
// last short piece back to send it with the next (one packet for a menu and its end line).
// The next write without it, shutdown or close sends what is held.
[[nodiscard]] int writen_more(int fd, const void* buf, int n);
// Writes the whole text: 0 (also for nullptr), -1 on failure.
[[nodiscard]] int writestring(int fd, const char* text);
