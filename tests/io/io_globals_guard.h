// The guard of the process-wide settings, and running a body in a child process.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/globals.h"
#include "support/child_process.h"
#include "support/globals_guard.h"

using IoGlobalsGuard = GlobalsGuard;
