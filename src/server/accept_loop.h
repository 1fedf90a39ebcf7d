// The standalone server: one child process per accepted connection.
#pragma once

#include <vector>

// Accepts connections on the listening sockets for ever; each is served by a child process
// (do_command) that then ends through menud_exit_served(0). reaps: the listener reaps its
// children (install_child_reaper said the system does not).
[[noreturn]] void server_accept_loop(const std::vector<int>& listen_fds, bool reaps);

// The life of a child for one connection: its signals, the listening sockets closed, the
// request served, the orderly end.
[[noreturn]] void serve_connection(int fd, const std::vector<int>& listen_fds);
