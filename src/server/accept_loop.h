// The standalone server: one child process per accepted connection.
#pragma once

// Accepts connections on the listening socket for ever; each is served by a child process
// (do_command) that then ends through menud_exit_served(0). reaps: the loop reaps finished
// children after each fork (install_child_reaper said the system does not).
[[noreturn]] void server_accept_loop(int listen_fd, bool reaps);

// The life of a child for one connection: its signals, the listening socket closed, the
// request served, the orderly end.
[[noreturn]] void serve_connection(int fd, int listen_fd);
