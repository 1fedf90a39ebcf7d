// The programs a process starts (decoders, scripts, exec: programs, index programs). Each
// runs in a process group of its own, and this table knows every group until it is stopped,
// so that no program outlives the request it works for: a wait for a program also watches
// the client connection, the request's deadline and the listening process, and every end
// of the process (menud_exit, the served end, a fatal signal) stops the groups still known.
#pragma once

#include <sys/types.h>

#include <functional>

constexpr int kProgramsMax = 16;           // programs of one process known at once
constexpr int kProgramStopGraceMs = 2000;  // from SIGTERM to SIGKILL
constexpr int kProgramEndGraceMs = 2000;   // a program whose output was closed ends within it

// Why a wait for a program ended.
enum class ProgramWait {
    kReady,         // what was waited for happened
    kTimedOut,      // the request's deadline passed (the timeout hook was called)
    kClientGone,    // the client hung up, or shut its sending side after the request
    kListenerGone,  // the listening process ended: the server is stopping
};

// The client connection the programs work for. Its hang-up (or an error) ends every wait;
// so does the end of its sending side, unless that had already come with the request (a
// client that half-closes after sending its request, or data that ends at close).
void program_watch_client(int fd);
// The listening process this serving process belongs to (standalone mode): when it ends,
// waits end with kListenerGone and the request stops its programs.
void program_watch_listener(pid_t listener);

// Records a program started by this process (in its own group, pgid == pid). 0, or -1 when
// the table is full (the caller then stops it).
[[nodiscard]] int program_track(pid_t pid);

// Waits until fd is ready for events (POLLIN / POLLOUT), watching the client, the listener
// and the request's deadline.
[[nodiscard]] ProgramWait program_wait(int fd, short events);

// One read of a program's output from fd, a pipe that does not block: the count, 0 at the
// end of the output, -1 on an error or when a watch ended the wait (*why then says which;
// it stays kReady otherwise). When nothing has arrived yet, before_wait (when given) runs
// first: what was gathered for the client can go out before the wait.
[[nodiscard]] ssize_t program_read(int fd, char* dst, size_t n, ProgramWait* why,
                                   const std::function<void()>& before_wait = {});

// Waits (watched, as program_wait, and for at most limit_ms when that is >= 0) for the
// program to end; then stops whatever is left of its group and reaps it. Anything but
// kReady: the group was stopped (program_stop). *status is the wait status, or -1 when none
// could be collected.
ProgramWait program_finish(pid_t pid, int limit_ms, int* status);

// Stops the program's group: SIGTERM, at most kProgramStopGraceMs for the program to end,
// SIGKILL to the group, and reaps the program. *status as program_finish.
void program_stop(pid_t pid, int* status);

// Stops every group this process still knows (not those of the process it was forked from).
// Async-signal-safe: the ends of the process call it.
void programs_stop_all();

// Programs of this process known right now.
int programs_running();
