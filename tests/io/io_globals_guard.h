// The guard of the process-wide settings, and running a body in a child process.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/globals.h"
#include "support/globals_guard.h"

using IoGlobalsGuard = GlobalsGuard;

// Runs body in a forked child and returns the child's wait status.
template <typename Body>
int run_in_child(Body body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}
