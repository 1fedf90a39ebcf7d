// Pid files: in the pids directory, when one is configured, every serving process keeps a
// file named after its process id holding notes on what it is doing. Counting the files
// gives the number of server processes running.
//
// The directory is opened once per process before chroot; the file is created and removed
// through that descriptor, so the same directory serves with and without chroot, and the
// process never changes into it. The files are bookkeeping: a request is served whether or
// not its file could be written, so the results below are for those that want them (tests).
#pragma once

#include <sys/types.h>

constexpr int kPidNoteMax = 512;  // a note holds at most 511 characters

// Opens the pids directory `dir` for this process (close-on-exec) and keeps it; a process
// forked by the watcher closes the watcher's descriptor of it. 0, or -1 when dir is absent,
// empty or cannot be opened (pid files are then not written).
int PIDopen(const char* dir);
// Creates this process's pid file (0644) in the directory PIDopen kept: an entry of the same
// name is removed first and the file is made afresh (never through a link), then checked to be
// a plain file with one name; it is given to owner/group when running as root and they
// differ. When the parent watches the directory (PIDwatch) it removes the file, and the
// directory is closed here; otherwise the file is registered with menud_exit. 0, or -1 when
// there is no directory or the file cannot be made.
int PIDcreate(uid_t owner, gid_t group);
// The descriptor of the open pid file, or -1.
int PIDfileDesc();
// Forgets the directory and the file (closing both) without removing anything.
void PIDforget();

// Appends a note to this process's pid file; the first note creates the file when PIDcreate
// did not. Nothing when dir is absent or empty. 0 written, negative on failure.
int PIDwrite(const char* dir, const char* text);
int PIDwritef(const char* dir, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Entries of dir whose names are decimal digits only; -1 when dir is absent, empty or
// cannot be read.
int PIDnumprocs(const char* dir);
// Removes the pid file of pid from dir. Nothing when dir is absent or empty.
void PIDdone(const char* dir, pid_t pid);
// Removes the files of dir named after numbers above 4 for which no process exists.
void PIDclean(const char* dir);

// The listening process keeps its own descriptor of the pids directory (PIDwatch), and
// removes the file of each child it reaps (PIDreaped, safe in a signal handler): a child that
// took on an identity which may not remove files there, or that was killed, leaves none
// behind. PIDwatch gives 0, or -1 when dir is absent, empty or cannot be opened.
[[nodiscard]] int PIDwatch(const char* dir);
void PIDreaped(pid_t pid);
// Ends the watch and closes the descriptor: the files of children reaped afterwards stay.
void PIDunwatch();
