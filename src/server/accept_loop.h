// The standalone server: one child process per accepted connection.
#pragma once

// Accepts connections on the listening socket for ever; each is served by a child process
// (do_command) that then ends through menud_exit(0).
[[noreturn]] void server_accept_loop(int listen_fd);

// The life of a child for one connection: its signals, the listening socket closed, the
// request served, the orderly end.
[[noreturn]] void serve_connection(int fd, int listen_fd);
