// Accept failures for want of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM) would
// repeat at once and spin the listener: it pauses briefly before each new attempt, and logs
// the first failure of each such episode.
#pragma once

constexpr int kAcceptPauseMs = 100;

// After a failed accept with error err: for the errors above, the episode's first failure is
// logged and the call pauses kAcceptPauseMs; true. false for any other error (no pause).
[[nodiscard]] bool accept_backoff(int err);
// After a successful accept: the episode, if any, is over.
void accept_recovered();
