// Detaching from the terminal, and the signals of the server's processes.
#pragma once

// Detaches: unless started by init, forks twice around a new process group (the parents
// exit 0); then closes every descriptor and opens 0, 1 and 2 on /dev/null, clears errno and
// sets the file-creation mask to 022 (what the server's children and their programs create is
// never writable by others). With flag set, SIGCHLD is ignored so the system reaps children.
void daemon_start(int flag);

// Closes every descriptor above 2 that the process inherited from whatever started it; the
// first step of start-up, before anything is opened.
void close_inherited_descriptors(int first = 3);

// Reaps every finished (or stopped) child without waiting; the pid file of each child that
// ended is removed from the pids directory the listener watches (PIDwatch), and the child
// leaves the connection count (connection_ended). Safe in a signal handler.
void sig_child();

// The listening process reaps its children as they end, so no child stays a zombie and none
// leaves its pid file behind, however it ended and whatever identity it had taken on, and the
// connection limits count the children that live. When that is needed (a watched pids
// directory, or connection limits) SIGCHLD runs sig_child (true: the accept loop reaps too);
// otherwise the system reaps them (SIGCHLD ignored; false), which spares the listener a
// signal and a wait per connection.
[[nodiscard]] bool install_child_reaper(bool needed);

// SIGINT and SIGSEGV end the process through menud_exit(-1).
void sigabnormalexit(int sig);

// The signals of a server process: SIGUSR2 ignored, SIGINT and SIGSEGV to sigabnormalexit.
void install_server_signals();

// The signals of a process that serves one connection: SIGCHLD back to its default (the
// process waits for the programs it starts), SIGPIPE ignored (a client that has gone makes
// writes fail instead of killing the process before its pid file is removed), SIGTERM to
// sigabnormalexit (its programs are stopped before it ends), SIGHUP ignored (a reload is the
// listener's).
void install_connection_signals();
