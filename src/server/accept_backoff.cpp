/*
 * Slows a listener whose accept fails for lack of descriptors or memory, logging only the first
 * failure until accept_recovered ends the episode.
 */
#include "server/accept_backoff.h"

#include <time.h>

#include <cerrno>
#include <cstring>

#include "server/listener_log.h"

namespace {

bool in_episode = false;

bool out_of_resources(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

void pause_ms(int ms) {
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the unslept time in left, so a signal does not restart the
    // full pause.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

bool accept_backoff(int err) {
    // Other errors return without a pause and leave in_episode as it was.
    if (!out_of_resources(err)) return false;
    if (!in_episode) {
        in_episode = true;
        listener_log("Cannot accept connections: %s; trying again every %d ms", std::strerror(err),
                     kAcceptPauseMs);
    }
    pause_ms(kAcceptPauseMs);
    return true;
}

void accept_recovered() {
    // Read before written: a page the listener writes is copied for every child sharing it.
    if (in_episode) in_episode = false;
}
