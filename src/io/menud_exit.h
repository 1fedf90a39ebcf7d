// The process's one orderly end: stops the programs it started (io/child_programs.h),
// removes the pid file it registered, then exits; and the end of a process that ran out of
// memory.
#pragma once

constexpr int kPidNameMax = 32;  // a pid file name ("%d" of a process id) and its NUL

// Registers the pid file this process removes when it ends: the entry `name` of the
// directory open as `dirfd` (opened before chroot; the caller keeps owning it). The name is
// one plain component. Returns 0, or -1 when the name is empty, too long or holds a "/".
// Only the registering process removes it: a child forked afterwards does not.
[[nodiscard]] int menud_register_pidfile(int dirfd, const char* name);
// Forgets the registration; the file stays where it is.
void menud_unregister_pidfile();
// Removes the registered pid file now (through unlinkat) and forgets it; async-signal-safe.
void menud_remove_pidfile();

// Removes the registered pid file and ends the process with `status` (through exit(3)).
[[noreturn]] void menud_exit(int status);
// The same for signal handlers: async-signal-safe, ends through _exit(2).
[[noreturn]] void menud_exit_from_signal(int status);
// The end of a process that served its one request: stdio is flushed and the pid file
// removed, but no destructor runs (the records built for the request go with the process's
// memory, and freeing them would only cost time); ends through _exit(2).
[[noreturn]] void menud_exit_served(int status);

// The process's one answer to memory running out: every failed allocation anywhere calls the
// new-handler, which reports "Out of memory!!!" on standard error and to the system log, then
// ends the process as menud_exit_from_signal does with status 255. Nothing allocates on the
// way. Installed at start-up, before anything else is built.
void menud_install_out_of_memory_handler();
[[noreturn]] void menud_out_of_memory();
