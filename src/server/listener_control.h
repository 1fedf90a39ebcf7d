// What an administrator asks of the listening process through signals: SIGTERM and SIGINT
// stop it (serving children finish their requests), SIGHUP makes it read its configuration
// again. And the listener's own pid file (PIDFile), for service managers and kill.
#pragma once

#include <string>
#include <vector>

// The command line the configuration is read again from on SIGHUP (kept, not copied), and the
// working directory its relative names were taken from.
void listener_keep_command_line(int argc, char** argv);

// Writes the listener's process id to `path` ("%d\n", 0644, never through a symbolic link) and
// keeps the path, so that a stop removes the file. Nothing when path is empty. false (errno
// set) when the file cannot be written.
[[nodiscard]] bool listener_write_pidfile(const char* path);

// The listener's handlers for SIGTERM, SIGINT and SIGHUP. They only note the signal; the
// listener acts on it in listener_wait.
void install_listener_signals();
// Holds SIGTERM, SIGINT and SIGHUP, and SIGCHLD when the listener reaps its children, for the
// rest of the listener's life: they come only inside listener_wait. No system call per
// connection holds or releases them, the accept loop and the reaper never run at the same
// time, and the ends of several children come as one SIGCHLD. SIGCHLD stays held in the wait
// too when a signalfd can carry it: the wait then reaps on the descriptor's word.
void listener_hold_signals(bool reaps);
// Gives a new child the signal mask the listener had before listener_hold_signals, and closes
// the listener's SIGCHLD descriptor.
void listener_release_signals_in_child();
// Waits until a connection may be accepted on one of the listening sockets and returns that
// one, acting meanwhile on the signals noted: a stop removes the pid file and ends the process
// with status 0; a reload reads the configuration again (listener_reload).
[[nodiscard]] int listener_wait(const std::vector<int>& listen_fds);

// Reads the configuration again as the command line names it. When it is clean it replaces
// the one in use (PIDFile and PIDS_Directory keep their values until a restart); otherwise the
// old one stays. Returns the problems (FILE:LINE: reason), each also logged.
std::vector<std::string> listener_reload();
