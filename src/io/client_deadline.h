// The client deadline: a limit on the time that reads from the client connection and writes
// to descriptors may wait. It replaces an alarm that jumps out of the reading code.
#pragma once

// Milliseconds on the monotonic clock, which never goes back: every time limit counts with it.
long long monotonic_ms();

// Sets a deadline `seconds` from now; 0 removes it.
void set_client_deadline(int seconds);
// The function called when the deadline passes (the server logs and ends the process). If
// there is none, or it returns, the waiting read or write fails with -1. Returns the hook it
// replaces, so that a part of the request may add its own last words and then call it.
using TimeoutHook = void (*)();
TimeoutHook set_timeout_hook(TimeoutHook hook);

// Whether a deadline is set.
bool client_deadline_active();
// Milliseconds until the deadline (0 once it has passed), -1 when none is set.
long long client_deadline_left_ms();

// Waits until fd is ready for `events` (POLLIN / POLLOUT) or the deadline passes. Returns 0
// when the operation may go ahead (also when no deadline is set), -1 when time ran out (after
// calling the hook).
[[nodiscard]] int client_deadline_wait(int fd, short events);

// 0 while the deadline has not passed (also when none is set), -1 when time ran out (after
// calling the hook). Lets a read or write that would not block go ahead without a poll.
[[nodiscard]] int client_deadline_check();
